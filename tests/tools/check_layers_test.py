"""Tests of tools/check_layers.py over small module trees written to temporary folders."""

import contextlib
import io
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import check_layers  # noqa: E402


def write_tree(root: Path, files: dict[str, str]) -> None:
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


# core <- desktop <- window <- runtime, with private detail/ headers and a gtk/
# subfolder that belongs to desktop, and an executable folder on top.
ACYCLIC = {
    "src/CMakeLists.txt": "add_subdirectory(core)\n",
    "src/core/CMakeLists.txt": "brisvale_module(core DEPS fmt::fmt)\n",
    "src/core/json.h": "#pragma once\n#include <string>\n",
    "src/core/detail/parse.h": "#pragma once\n",
    "src/core/json.cpp": '#include "core/json.h"\n#include "core/detail/parse.h"\n',
    "src/platform/desktop/CMakeLists.txt":
        "# the desktop layer (bv_window is named in this comment only)\n"
        "brisvale_module(desktop DEPS bv_core\n  PRIVATE_DEPS PkgConfig::GTK)\n",
    "src/platform/desktop/desktop.h": '#pragma once\n#include "core/json.h"\n',
    "src/platform/desktop/detail/state.h": "#pragma once\n",
    "src/platform/desktop/gtk/gtk_desktop.cpp":
        '#include "platform/desktop/detail/state.h"\n#include "../desktop.h"\n',
    "src/window/CMakeLists.txt": "brisvale_module(window DEPS bv_core bv_desktop)\n",
    "src/window/summary.h": '#pragma once\n#include "platform/desktop/desktop.h"\n',
    "src/window/summary.cpp": '#include "window/summary.h"\n#include <vector>\n',
    "src/runtime/CMakeLists.txt":
        "brisvale_module(runtime DEPS bv_core PRIVATE_DEPS bv_window)\n"
        "target_link_libraries(bv_runtime PRIVATE bv_desktop)\n",
    "src/runtime/application.cpp": '#include "window/summary.h"\n',
    "src/app/CMakeLists.txt": "add_executable(app main.cpp)\n",
    "src/app/main.cpp": '#include "runtime/missing_in_fixture.h"\n#include "window/summary.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def run_check(self, changes: dict[str, str]) -> tuple[int, str]:
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            write_tree(root, {**ACYCLIC, **changes})
            err = io.StringIO()
            with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
                code = check_layers.main(["check_layers.py", str(root)])
            return code, err.getvalue()

    def test_acyclic_tree_passes(self):
        self.assertEqual(self.run_check({}), (0, ""))

    def test_link_cycle_fails_naming_both_edges(self):
        code, err = self.run_check(
            {"src/window/CMakeLists.txt": "brisvale_module(window DEPS bv_core PRIVATE_DEPS bv_runtime)\n"})
        self.assertEqual(code, 1)
        self.assertIn("link cycle between runtime, window:", err)
        self.assertIn("  window -> runtime\n      src/window/CMakeLists.txt links bv_runtime", err)
        self.assertIn("  runtime -> window\n      src/runtime/CMakeLists.txt links bv_window", err)

    def test_cycle_through_target_link_libraries_fails(self):
        code, err = self.run_check(
            {"src/core/CMakeLists.txt": "brisvale_module(core)\ntarget_link_libraries(bv_core PUBLIC bv_desktop)\n"})
        self.assertEqual(code, 1)
        self.assertIn("link cycle between core, desktop", err)

    def test_include_cycle_fails_naming_the_file_and_line(self):
        code, err = self.run_check(
            {"src/window/detail/milestones.cpp": '#include <string>\n#include "runtime/gate.h"\n',
             "src/runtime/gate.h": "#pragma once\n"})
        self.assertEqual(code, 1)
        self.assertIn("include cycle between runtime, window:", err)
        self.assertIn('src/window/detail/milestones.cpp:2 includes "runtime/gate.h"', err)
        self.assertNotIn("link cycle", err)

    def test_longer_cycle_lists_every_member(self):
        code, err = self.run_check({"src/core/detail/hook.cpp": '#include "window/summary.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("include cycle between core, desktop, window:", err)

    def test_foreign_detail_include_fails(self):
        code, err = self.run_check(
            {"src/window/summary.cpp": '#include "platform/desktop/detail/state.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("includes of another module's detail/ header:", err)
        self.assertIn('window -> desktop: src/window/summary.cpp:1 includes "platform/desktop/detail/state.h"',
                      err)

    def test_nested_module_detail_is_foreign_to_its_parent_folder(self):
        code, err = self.run_check(
            {"src/core/sub/CMakeLists.txt": "brisvale_module(core_sub DEPS bv_core)\n",
             "src/core/sub/detail/inner.h": "#pragma once\n",
             "src/core/json.cpp": '#include "core/sub/detail/inner.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("core -> core_sub: src/core/json.cpp:1", err)

    def test_unreadable_tree_is_an_error_of_its_own(self):
        with tempfile.TemporaryDirectory() as tmp:
            with contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(check_layers.main(["check_layers.py", tmp]), 2)

    def test_command_line_prints_the_offending_edge(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), {**ACYCLIC, "src/core/json.cpp": '#include "runtime/x.h"\n',
                                   "src/runtime/x.h": "#pragma once\n"})
            run = subprocess.run([sys.executable, str(TOOLS / "check_layers.py"), tmp],
                                 capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn("  runtime -> window", run.stderr)
        self.assertIn('src/core/json.cpp:1 includes "runtime/x.h"', run.stderr)


if __name__ == "__main__":
    unittest.main()
