"""The include check on a made-up tree: each breach is found, each allowed include passes."""
import importlib.machinery
import importlib.util
import pathlib
import sys
import tempfile

loader = importlib.machinery.SourceFileLoader("check", sys.argv[1])
spec = importlib.util.spec_from_loader("check", loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)

CASES = [
    # file, include, broken?
    ("runtime/overlay.cpp", "core/runtime/hook.h", False),
    ("runtime/overlay.cpp", "core/tablet/tablet.h", True),
    ("runtime/overlay.cpp", "core/ui/hud.h", True),
    ("ui/hud.cpp", "core/runtime/overlay.h", False),
    ("ui/hud.cpp", "core/cb/cb.h", True),
    ("cb/cb_panel.cpp", "core/ui/hud.h", False),
    ("cb/cb_panel.cpp", "core/cb/cb_radio.h", False),
    ("cb/cb_panel.cpp", "core/remote/remote.h", False),
    ("cb/cb_panel.cpp", "core/remote/spawner.h", True),
    ("tacho/vdo.cpp", "core/tablet/web_data.h", True),
    ("tacho/vdo.cpp", "core/tablet/tablet.h", False),
    ("core_main.cpp", "core/remote/spawner.h", False),
]

failures = 0
for file, target, broken in CASES:
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root) / "core" / file
        path.parent.mkdir(parents=True)
        path.write_text(f'#include <vector>\n#include "{target}"\n')
        found = check.Check(pathlib.Path(root))
        if bool(found) != broken:
            failures += 1
            print(f"FAIL {file} -> {target}: expected {'a breach' if broken else 'no breach'}, got {found}")
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
