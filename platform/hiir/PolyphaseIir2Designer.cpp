#include "platform/hiir/PolyphaseIir2Designer.h"

#include <cmath>

namespace hiir
{
namespace
{
constexpr double pi = 3.14159265358979323846;

double clampTransition (double transition)
{
    if (! (transition > 1e-9))
        return 1e-9;
    if (transition > 0.5 - 1e-9)
        return 0.5 - 1e-9;
    return transition;
}

// Arithmetic-geometric mean; K(k) = pi / (2 agm (1, k')).
double agm (double a, double b)
{
    for (int i = 0; i < 64 && std::abs (a - b) > 1e-15 * a; ++i)
    {
        const double m = 0.5 * (a + b);
        b = std::sqrt (a * b);
        a = m;
    }
    return a;
}

// Selectivity of the analogue prototype after the bilinear transform. The
// half-band symmetry puts the stop edge at pi - (pass edge), so the ratio of
// the prewarped edges tan (wp/2) / tan (ws/2) becomes tan^2 (wp/2).
double selectivity (double transition)
{
    const double t = std::tan ((1.0 - 2.0 * transition) * pi * 0.25);
    return t * t;
}

// Nome q = exp (-pi K'(k) / K(k)) of the elliptic modulus k.
double nome (double k)
{
    const double kc = std::sqrt (1.0 - k * k);
    return std::exp (-pi * agm (1.0, kc) / agm (1.0, k));
}

// Pole frequencies of the normalised elliptic prototype from the theta-series
// expansion of the Jacobi sn function at the i-th of the `order` equally
// spaced arguments.
double poleFrequency (int i, double q, int order)
{
    double num = 0.0;
    for (int m = 0; m < 64; ++m)
    {
        const double term = std::pow (q, (double) (m * (m + 1))) * std::sin ((2 * m + 1) * pi * i / order);
        num += (m & 1) ? -term : term;
        if (std::abs (term) < 1e-30)
            break;
    }

    double den = 0.0;
    for (int m = 1; m < 64; ++m)
    {
        const double term = std::pow (q, (double) (m * m)) * std::cos (2 * m * pi * i / order);
        den += (m & 1) ? -term : term;
        if (std::abs (term) < 1e-30)
            break;
    }

    return 2.0 * std::pow (q, 0.25) * num / (1.0 + 2.0 * den);
}
} // namespace

void PolyphaseIir2Designer::compute_coefs_spec_order_tbw (double coef_arr[], int nbr_coefs, double transition)
{
    if (coef_arr == nullptr || nbr_coefs <= 0)
        return;

    const double k = selectivity (clampTransition (transition));
    const double q = nome (k);
    const int order = 2 * nbr_coefs + 1;

    for (int i = 0; i < nbr_coefs; ++i)
    {
        // A power-symmetric prototype normalised to the geometric centre of
        // its band edges has all its poles on the unit circle. Its real pole
        // sits at -1, and the i-th pole pair then has the real part
        // -V / (1 + W^2). The bilinear transform takes a pole -x + jy on the
        // unit circle to z = +-j sqrt (a) with a = (1 - x) / (1 + x): the
        // coefficient of the all-pass section in z^2.
        const double w = poleFrequency (i + 1, q, order);
        const double w2 = w * w;
        const double v = std::sqrt (std::fmax (0.0, (1.0 - w2 * k) * (1.0 - w2 / k)));
        const double x = v / (1.0 + w2);
        coef_arr[i] = (1.0 - x) / (1.0 + x);
    }
}
} // namespace hiir
