#pragma once

#include <utility>

// The bracket around every structural change of a player's mapping model:
// setLoading (true, stopVoices) opens one level of the processor's nested
// processing suspension, setLoading (false, false) closes it. Only
// KivSuspension below calls it, so no bare pair of calls can be left open.
class IKivLoading
{
public:
    virtual ~IKivLoading() = default;

protected:
    friend class KivSuspension;
    virtual void setLoading (bool suspend, bool stopVoices) = 0;
};

// Holds one level of the suspension open for its scope, so that no early
// return or exception can leave it open. close() ends it before the scope
// does (for the steps that must run after the resume); closing twice is a
// no-op.
class KivSuspension
{
public:
    explicit KivSuspension (IKivLoading& l, bool stopVoices = true) : loading (&l) { l.setLoading (true, stopVoices); }
    ~KivSuspension() { close(); }

    // Takes over a level that the caller has just opened another way.
    static KivSuspension adopt (IKivLoading& l) { return KivSuspension (&l); }

    void close()
    {
        if (auto* l = std::exchange (loading, nullptr))
            l->setLoading (false, false);
    }

    // Moving hands the open level on; the moved-from guard closes nothing.
    KivSuspension (KivSuspension&& other) noexcept : loading (std::exchange (other.loading, nullptr)) {}
    KivSuspension (const KivSuspension&) = delete;
    KivSuspension& operator= (const KivSuspension&) = delete;
    KivSuspension& operator= (KivSuspension&&) = delete;

private:
    explicit KivSuspension (IKivLoading* open) : loading (open) {}
    IKivLoading* loading;
};
