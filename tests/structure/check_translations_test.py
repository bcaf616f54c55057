"""The translation check on a made-up tree: a text handed to the translator that the catalogue
lacks is found however it gets there, a word drawn without the translator is found, and keys,
ids and numbers pass."""
import importlib.machinery
import importlib.util
import pathlib
import sys
import tempfile

loader = importlib.machinery.SourceFileLoader("check", sys.argv[1])
spec = importlib.util.spec_from_loader("check", loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)

CATALOGUE = "0\tSpelers\n1\tDruk op een toets\xe2\x80\xa6\n2\tDocumenten\\\\Vorlan\n3\t%s van %s\n4\t\\nJe rijdt\n5\tMicrofoon\n"

CASES = [
    # name, source of core/tablet/page.cpp, findings expected
    ("a key", 'void P() { ImGui::Button(T("Spelers")); }', 0),
    ("a missing key", 'void P() { ImGui::Button(T("Afstand")); }', 1),
    ("the UTF-8 of a key", 'void P() { ImGui::Button(Tr("Druk op een toets\\xE2\\x80\\xA6")); }', 0),
    ("escapes resolved", 'void P() { ImGui::Text(T("Documenten\\\\Vorlan")); }', 0),
    ("a leading line break", 'std::string P(Translator tr) { return tr("\\nJe rijdt"); }', 0),
    ("both sides of a choice", 'const char* P(bool a, Translator tr) { return tr(a ? "Spelers" : "Weg"); }', 1),
    ("a format with arguments", 'void P() { ImGui::Text(T("%s van %s"), a, b); }', 0),
    ("a wide launcher text", 'std::wstring P() { return Tr(L"Weg"); }', 1),
    ("a helper's parameter", 'void Row(int d, const char* label) { ImGui::TextUnformatted(Tr(label)); }\n'
                             'void P() { Row(1, "Microfoon"); Row(2, "Geluid uit"); }', 1),
    ("a helper of a helper", 'void Row(const char* label) { ImGui::TextUnformatted(Tr(label)); }\n'
                             'void Outer(const char* text, int n) { Row(text); }\nvoid P() { Outer("Weg", 1); }', 1),
    ("a translated field", 'void D(const Row& row) { ImGui::Text("%s", T(row.label)); }\n'
                           'void P() { Row r; r.label = "Weg"; }', 1),
    ("a function's results", 'std::string Status(int n) { if (n) return "Spelers"; return n > 1 ? "Weg" : "Microfoon"; }\n'
                             'void P() { ImGui::Text("%s", Tr(Status(2).c_str())); }', 1),
    ("drawn without the translator", 'void P() { ImGui::Button("Afstand"); ImGui::Text("%d", 3); }', 1),
    ("ids, numbers and names pass", 'void P() { ImGui::Button("X##sluit"); ImGui::SmallButton("19"); '
                                    'ImGui::Text("Vorlan"); ImGui::Text("%d ms", 3); }', 0),
    ("comments are no code", 'void P() { /* T("Weg") */ // ImGui::Button("Weg")\n }', 0),
]

failures = 0
for name, source, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        root = pathlib.Path(root)
        data = root / "foundation/lang/data"
        data.mkdir(parents=True)
        (data / "nl.txt").write_bytes(("# keys\n" + CATALOGUE).encode("latin-1"))
        page = root / "core/tablet/page.cpp"
        page.parent.mkdir(parents=True)
        page.write_text(source, encoding="utf-8")
        (root / "launcher").mkdir()
        found = check.Check(root)
        if len(found) != expected:
            failures += 1
            print(f"FAIL {name}: expected {expected} finding(s), got {found}")
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
