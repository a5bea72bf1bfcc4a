#!/usr/bin/env python3
"""The layer check on small source trees: an include that reaches a higher
layer is reported with its file and line, includes downward or within a
layer pass, and headers take the layer of their .cpp or their folder."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "check_layers.py")

SPEC = """layer kiv_params
layer kiv_dsp
layer kiv_engine
layer kiv_ui_controls
file core/Params.cpp kiv_params
file engine/dsp/Lfo.cpp kiv_dsp
file engine/dsp/Svf.h kiv_dsp
file engine/Voice.cpp kiv_engine
file engine/Sampler.cpp kiv_engine
file engine/Grain.cpp kiv_engine
file ui/shell/Knob.cpp kiv_ui_controls
"""


def run(files, spec_text=SPEC):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        spec = os.path.join(root, "spec.txt")
        with open(spec, "w") as f:
            f.write(spec_text)
        result = subprocess.run([sys.executable, SCRIPT, spec, root], capture_output=True, text=True)
        return result.returncode, result.stderr


class LayerCheck(unittest.TestCase):
    base = {
        "core/Params.h": "#pragma once\n",
        "core/Params.cpp": '#include "core/Params.h"\n',
        "engine/dsp/Lfo.h": '#include "core/Params.h"\n',
        "engine/dsp/Lfo.cpp": '#include "engine/dsp/Lfo.h"\n#include "engine/dsp/Svf.h"\n',
        "engine/dsp/Svf.h": "#pragma once\n",
        "engine/Voice.h": '#include "engine/dsp/Lfo.h"\n',
        "engine/Voice.cpp": '#include "engine/Voice.h"\n#include <vector>\n',
        "engine/Sampler.cpp": '#include "engine/Voice.h"\n',
        "engine/Grain.cpp": '#include "engine/Voice.h"\n',
        "ui/shell/Knob.h": '#include "engine/Voice.h"\n',
        "ui/shell/Knob.cpp": '#include "ui/shell/Knob.h"\n',
    }

    def test_downward_and_same_layer_includes_pass(self):
        self.assertEqual(run(self.base), (0, ""))

    def test_upward_includes_fail_naming_file_line_and_layers(self):
        cases = [
            # An engine header reaching the controls.
            ("engine/Voice.h", '#include "engine/dsp/Lfo.h"\n#include "ui/shell/Knob.h"\n',
             'engine/Voice.h:2: kiv_engine includes "ui/shell/Knob.h" of kiv_ui_controls'),
            # The parameter model reaching a DSP primitive.
            ("core/Params.h", '#include "engine/dsp/Lfo.h"\n',
             'core/Params.h:1: kiv_params includes "engine/dsp/Lfo.h" of kiv_dsp'),
            # A header no library lists is its folder's: engine/ is
            # kiv_engine, although its subfolder dsp/ is kiv_dsp.
            ("engine/dsp/Lfo.cpp", '#include "engine/Tables.h"\n',
             'engine/dsp/Lfo.cpp:1: kiv_dsp includes "engine/Tables.h" of kiv_engine'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                files = dict(self.base, **{path: text, "engine/Tables.h": "#pragma once\n"})
                code, errors = run(files)
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)
                self.assertIn("kiv_params < kiv_dsp < kiv_engine < kiv_ui_controls", errors)

    def test_a_folder_holding_two_libraries_fails_naming_both(self):
        files = dict(self.base, **{"engine/Delay.cpp": '#include "engine/dsp/Lfo.h"\n'})
        code, errors = run(files, SPEC + "file engine/Delay.cpp kiv_dsp\n")
        self.assertEqual(code, 1)
        self.assertIn("engine/: holds files of kiv_dsp and kiv_engine", errors)

    def test_files_outside_the_project_folders_are_not_checked(self):
        files = dict(self.base, **{"tests/T.cpp": '#include "ui/shell/Knob.h"\n', "engine/dsp/Lfo.h": "#include <juce_core/juce_core.h>\n"})
        self.assertEqual(run(files)[0], 0)


if __name__ == "__main__":
    unittest.main()
