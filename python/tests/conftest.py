"""Puts the test-only modules (`qm_frame_test`, `qm_error_test`) on the import path of every test
file, since each may run in a process of its own: the build directory named by QM_TEST_EXT_DIR,
else the one `./dev test` builds."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_module_dir = os.environ.get("QM_TEST_EXT_DIR") or str(ROOT / "build" / "dev" / "python" / "tests" / "ext")
sys.path.insert(0, _module_dir)
