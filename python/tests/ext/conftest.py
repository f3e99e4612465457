"""Puts the test-only module `qm_frame_test` on the import path: the build directory named by
QM_TEST_EXT_DIR, else the one `./dev test` builds."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
_module_dir = os.environ.get("QM_TEST_EXT_DIR") or str(ROOT / "build" / "dev" / "python" / "tests" / "ext")
sys.path.insert(0, _module_dir)
