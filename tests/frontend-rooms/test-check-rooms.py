#!/usr/bin/env python3
"""The room check on small trees: each way an include can reach upward is found, allowed includes pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-rooms.py")

# Files every tree has: a main window header and form, a widget, a helper, and engine headers whose folder names
# are also names of rooms.
BASE_TREE = {
    "frontend/window/ZOZBasic.hpp": "#pragma once\n",
    "frontend/window/ZOZBasic.ui": "<ui version=\"4.0\"><class>ZOZBasic</class></ui>\n",
    "frontend/components/Slider.hpp": "#pragma once\n",
    "frontend/util/helpers.hpp": "#pragma once\n",
    "frontend/app/ZOZApp.hpp": "#pragma once\n",
    "vevado/util/base.h": "#pragma once\n",
    "vevado/zoz.h": "#pragma once\n",
}


def form_with_header(header):
    return ("<ui version=\"4.0\"><class>Picker</class><customwidgets><customwidget><class>Thing</class>"
            "<extends>QWidget</extends><header>%s</header></customwidget></customwidgets></ui>\n" % header)


# (what the case shows, extra files, the files expected in the report)
CASES = [
    ("an include of the main window along the include path",
     {"frontend/components/A.cpp": '#include "window/ZOZBasic.hpp"\n'}, ["frontend/components/A.cpp:1"]),
    ("a relative path up and across",
     {"frontend/components/A.cpp": '#include <QWidget>\n#include "../window/ZOZBasic.hpp"\n'},
     ["frontend/components/A.cpp:2"]),
    ("an angle include", {"frontend/undo/A.hpp": "#  include <window/ZOZBasic.hpp>\n"}, ["frontend/undo/A.hpp:1"]),
    ("a lower leaf room reaching a higher one",
     {"frontend/util/A.cpp": '#include "components/Slider.hpp"\n#include "app/ZOZApp.hpp"\n'},
     ["frontend/util/A.cpp:1", "frontend/util/A.cpp:2"]),
    ("a form header of the main window", {"frontend/components/A.cpp": '#include "ui_ZOZBasic.h"\n'},
     ["frontend/components/A.cpp:1"]),
    ("a custom widget header in a form",
     {"frontend/components/Picker.ui": form_with_header("window/ZOZBasic.hpp")}, ["frontend/components/Picker.ui"]),
    ("a header of the service frame",
     {"frontend/tavix/ServiceState.hpp": "#pragma once\n", "frontend/app/A.cpp": '#include "tavix/ServiceState.hpp"\n'},
     ["frontend/app/A.cpp:1"]),
    ("includes downward, of its own room, of the engine and of the system",
     {"frontend/app/A.cpp": ('#include "A.hpp"\n#include "components/Slider.hpp"\n#include "util/helpers.hpp"\n'
                             '#include <util/base.h>\n#include "zoz.h"\n#include <vector>\n#include "moc_A.cpp"\n'),
      "frontend/app/A.hpp": "#pragma once\n",
      "frontend/components/Picker.ui": form_with_header("components/Slider.hpp")}, []),
    ("a file beside the includer shadowing a main-window header of the same name",
     {"frontend/components/ZOZBasic.hpp": "#pragma once\n",
      "frontend/components/A.cpp": '#include "ZOZBasic.hpp"\n'}, []),
    ("the service state reaching a feature of the service and the frame",
     {"frontend/tavix/chat/C.hpp": "#pragma once\n", "frontend/tavix/TavixBasic.hpp": "#pragma once\n",
      "frontend/tavix/state/S.cpp": '#include "tavix/chat/C.hpp"\n#include "../TavixBasic.hpp"\n'},
     ["frontend/tavix/state/S.cpp:1", "frontend/tavix/state/S.cpp:2"]),
    ("the records reaching the state above them and the main window",
     {"frontend/tavix/state/S.hpp": "#pragma once\n",
      "frontend/tavix/records/R.hpp": '#include "tavix/state/S.hpp"\n#include "window/ZOZBasic.hpp"\n'},
     ["frontend/tavix/records/R.hpp:1", "frontend/tavix/records/R.hpp:2"]),
    ("the service state including the records, itself and the leaf rooms",
     {"frontend/tavix/records/R.hpp": "#pragma once\n", "frontend/tavix/state/S.hpp": "#pragma once\n",
      "frontend/tavix/state/S.cpp": ('#include "S.hpp"\n#include "tavix/records/R.hpp"\n'
                                     '#include "app/ZOZApp.hpp"\n#include "util/helpers.hpp"\n'),
      "frontend/tavix/chat/C.cpp": '#include "tavix/state/S.hpp"\n'}, []),
    ("rooms above the leaves may include one another one way",
     {"frontend/window/Display.hpp": "#pragma once\n",
      "frontend/dialogs/D.cpp": '#include "window/Display.hpp"\n'}, []),
    ("the main window's class header from a dialog, a form and a feature folder, each way it can be named",
     {"frontend/dialogs/D.cpp": '#include "window/ZOZBasic.hpp"\n',
      "frontend/dialogs/E.hpp": '#include <QDialog>\n#include "../window/ZOZBasic.hpp"\n',
      "frontend/api/Host.cpp": "#include <window/ZOZBasic.hpp>\n",
      "frontend/docks/Picker.ui": form_with_header("window/ZOZBasic.hpp"),
      "frontend/main.cpp": '#include "window/ZOZBasic.hpp"\n'},
     ["frontend/dialogs/D.cpp:1", "frontend/dialogs/E.hpp:2", "frontend/api/Host.cpp:1", "frontend/docks/Picker.ui",
      "frontend/main.cpp:1"]),
    ("the main window's class header from the window itself and the composition root; another header named so",
     {"frontend/window/W.cpp": '#include "ZOZBasic.hpp"\n',
      "frontend/launch/L.cpp": '#include "window/ZOZBasic.hpp"\n',
      "frontend/dialogs/ZOZBasic.hpp": "#pragma once\n",
      "frontend/dialogs/D.cpp": '#include "ZOZBasic.hpp"\n',
      "frontend/studio/StudioContext.hpp": "#pragma once\n",
      "frontend/docks/K.cpp": '#include "studio/StudioContext.hpp"\n'}, []),
]


def build_tree(root, files):
    for path, text in {**BASE_TREE, **files}.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


class CheckRoomsTest(unittest.TestCase):
    def run_checker(self, files):
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, files)
            return subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)

    def test_cases(self):
        for what, files, expected in CASES:
            with self.subTest(what):
                result = self.run_checker(files)
                reported = [line.split(": includes ")[0] for line in result.stdout.splitlines() if ": includes " in line]
                self.assertEqual(sorted(reported), sorted(expected), result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if expected else 0, result.stdout + result.stderr)

    def test_a_circle_between_folders_fails_the_check(self):
        result = self.run_checker({"frontend/window/Display.hpp": "#pragma once\n",
                                   "frontend/dialogs/D.hpp": '#include "window/Display.hpp"\n',
                                   "frontend/window/W.cpp": '#include "../dialogs/D.hpp"\n'})
        circles = [line for line in result.stdout.splitlines() if line.startswith("include circle")]
        self.assertEqual(len(circles), 1, result.stdout)
        self.assertIn("folders dialogs window:", circles[0])
        self.assertIn("frontend/window/W.cpp:1", circles[0])
        self.assertEqual(result.returncode, 1)

    def test_unreadable_form_is_an_error_not_a_pass(self):
        result = self.run_checker({"frontend/components/Broken.ui": "<ui><class>"})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Broken.ui", result.stderr)

    def run_circles(self, files):
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, files)
            return subprocess.run([sys.executable, CHECKER, "--root", root, "--circles"], capture_output=True,
                                  text=True)

    def test_circles(self):
        # (what the case shows, extra files, the circles expected as "circle N: K folders: ..." lines)
        circle_cases = [
            ("two folders including each other",
             {"frontend/dialogs/D.cpp": '#include "window/ZOZBasic.hpp"\n',
              "frontend/window/W.cpp": '#include "dialogs/D.hpp"\n', "frontend/dialogs/D.hpp": "#pragma once\n"},
             ["circle 1: 2 folders: dialogs window"]),
            ("a circle through three folders, and one through a form's widget header",
             {"frontend/dialogs/D.hpp": '#include "settings/S.hpp"\n',
              "frontend/settings/S.hpp": '#include "outputs/O.hpp"\n',
              "frontend/outputs/O.hpp": '#include "../dialogs/D.hpp"\n',
              "frontend/docks/K.hpp": "#pragma once\n", "frontend/docks/K.ui": form_with_header("update/U.hpp"),
              "frontend/update/U.hpp": '#include "docks/K.hpp"\n'},
             ["circle 1: 3 folders: dialogs outputs settings", "circle 2: 2 folders: docks update"]),
            ("the service's folders count one by one; the frame's own files as tavix",
             {"frontend/tavix/TavixBasic.hpp": '#include "tavix/state/S.hpp"\n',
              "frontend/tavix/state/S.hpp": '#include "tavix/records/R.hpp"\n',
              "frontend/tavix/records/R.hpp": '#include "tavix/chat/C.hpp"\n',
              "frontend/tavix/chat/C.hpp": '#include "../state/S.hpp"\n'},
             ["circle 1: 3 folders: tavix/chat tavix/records tavix/state"]),
            ("includes down a line, inside a folder and of the engine make no circle",
             {"frontend/window/W.cpp": '#include "dialogs/D.hpp"\n#include "W.hpp"\n#include "zoz.h"\n',
              "frontend/window/W.hpp": "#pragma once\n",
              "frontend/dialogs/D.hpp": '#include "components/Slider.hpp"\n#include <util/base.h>\n'}, []),
        ]
        for what, files, expected in circle_cases:
            with self.subTest(what):
                result = self.run_circles(files)
                found = [line for line in result.stdout.splitlines() if line.startswith("circle ")]
                self.assertEqual(found, expected, result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if expected else 0, result.stdout + result.stderr)

    def test_circle_names_the_includes_that_make_it(self):
        result = self.run_circles({"frontend/dialogs/D.cpp": '#include <QDialog>\n#include "window/ZOZBasic.hpp"\n',
                                   "frontend/window/W.cpp": '#include "dialogs/D.cpp"\n'})
        self.assertIn("dialogs -> window: frontend/dialogs/D.cpp:2 (window/ZOZBasic.hpp)", result.stdout)
        self.assertIn("window -> dialogs: frontend/window/W.cpp:1 (dialogs/D.cpp)", result.stdout)


if __name__ == "__main__":
    unittest.main()
