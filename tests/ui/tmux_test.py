#!/usr/bin/env python3
"""The terminal front-end driven through tmux at 80 columns: the prompts,
menus and message boxes of the terminal provider, the line editor's keys and
history, the record browse on a real table, the alternate screen and the
terminal put back on every way out. Exit status 77 when tmux is missing."""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import sys
import tempfile
import unicodedata
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import Failure, Pane  # noqa: E402

MORLAC = None
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: expected {want!r}, got {got!r}")


def start(tmp, program, env=None):
    """Writes the program and runs it with `morlac run` in a pane."""
    source = os.path.join(tmp, "program.prw")
    with open(source, "w", encoding="utf-8") as f:
        f.write(program)
    environment = {"ZELVO_DB": os.path.join(tmp, "zelvo.db")}
    environment.update(env or {})
    return Pane(tmp, [MORLAC, "run", source], environment)


# --- the provider ------------------------------------------------------------

PROMPTS = """
User Function Main()
    ConOut("R1:" + FWGetText("Senha", "", .T.))
    ConOut("R2:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "")))
    ConOut("R3:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "Lista")))
    ConOut("R4:" + cValToChar(FWMenuSelect({"Um", "Dois", "Tres"}, "Lista")))
    ConOut("R5:" + cValToChar(MsgYesNo("Continuar?", "")))
    ConOut("R6:" + cValToChar(MsgYesNo("De novo?", "Pergunta")))
    ConOut("R7:" + cValToChar(MsgYesNo("E agora?")))
    ConOut("R8:" + cValToChar(MsgYesNo("Ultima?")))
    ConOut("R9:" + FWGetText("Nome", "padrao"))
    ConOut("R10:" + FWGetText("Nome", "padrao"))
    ConOut("R11:" + FWGetText("Nome", "padrao"))
    MsgInfo("Mensagem", "")
    MsgStop("Parou", "")
    MsgAlert("Cuidado", "")
    ConOut("FIM")
Return
"""


@test
def password_menu_yesno_and_boxes(tmp):
    with start(tmp, PROMPTS) as pane:
        pane.wait_for("Senha")
        pane.text("segredo")
        shown = pane.wait_for(r"> \*{7}")
        check("segredo" not in shown, "the password was echoed:\n" + shown)
        pane.keys("Enter")
        equal(pane.value("R1:"), "segredo", "password")
        check("segredo" not in pane.screen(history=True).replace("R1:segredo", ""), "the password shows on screen")

        # Each step: what the form shows, the keys, then the answer printed.
        steps = [
            # An empty title reads "Menu"; arrows move, Enter chooses.
            ("Menu", [("Down", "Down"), "wait:> Tres", ("Enter",)], "R2:", "3"),
            ("Lista", [("Enter",)], "R3:", "1"),
            ("Lista", [("Down", "Escape")], "R4:", "0"),
            # Yes/no: s and N answer at once, Enter keeps the default "Não".
            ("Confirm", ["wait:Sim +Não", ("s",)], "R5:", ".T."),
            ("Pergunta", [("N",)], "R6:", ".F."),
            ("E agora", [("Enter",)], "R7:", ".F."),
            ("Ultima", [("Left", "Enter")], "R8:", ".T."),
            # Text input: a cleared field and an aborted one give the default.
            ("> padrao", [("C-u", "Enter")], "R9:", "padrao"),
            ("> padrao", ["xyz", ("C-c",)], "R10:", "padrao"),
            ("> padrao", [("End",), " novo", ("Enter",)], "R11:", "padrao novo"),
        ]
        for shown, actions, label, want in steps:
            pane.wait_for(shown)
            for action in actions:
                if isinstance(action, tuple):
                    pane.keys(*action)
                elif action.startswith("wait:"):
                    pane.wait_for(action[5:])
                else:
                    pane.text(action)
            equal(pane.value(label), want, f"{label} after {actions}")

        # Message boxes: default titles, one "OK"; an abort closes them too.
        pane.wait_for("Information")
        pane.wait_for("Mensagem")
        pane.keys("Enter")
        pane.wait_for("^. Stop")
        pane.keys("C-c")
        pane.wait_for("^. Alert")
        pane.wait_for("Cuidado")
        pane.keys("Enter")
        pane.wait_for("^FIM")
        equal(pane.wait_exit(), 0, "exit status")


@test
def end_of_input_aborts_a_form(tmp):
    # Ctrl-D ends the input: every prompt gives its neutral answer at once.
    program = """
User Function Main()
    ConOut("A:" + cValToChar(FWMenuSelect({"Um"}, "T")))
    ConOut("B:" + cValToChar(MsgYesNo("q")))
    ConOut("C:" + FWGetText("n", "def"))
Return
"""
    with start(tmp, program) as pane:
        for label, want, shown in (("A:", "0", "Um"), ("B:", ".F.", "Confirm"), ("C:", "def", "> def")):
            pane.wait_for(shown)
            pane.keys("C-d")
            equal(pane.value(label), want, "answer after Ctrl-D")
        equal(pane.wait_exit(), 0, "exit status")


# --- the line editor ------------------------------------------------------------

ECHO_LINES = """
User Function Main()
    Local x, n := 0
    While .T.
        x := ConIn("> ")
        n++
        If ValType(x) == "U"
            ConOut("L" + cValToChar(n) + ":NIL")
            Exit
        EndIf
        ConOut("L" + cValToChar(n) + ":[" + x + "]")
    EndDo
Return
"""

ESC = b"\x1b"
HOMES = [ESC + b"[H", ESC + b"OH", ESC + b"[1~", ESC + b"[7~"]
ENDS = [ESC + b"[F", ESC + b"OF", ESC + b"[4~", ESC + b"[8~"]


class Editor:
    """Types one line at a time and reads what CONIN answered."""

    def __init__(self, pane):
        self.pane = pane
        self.count = 0

    def line(self, *steps):
        self.count += 1
        self.pane.wait_raw()
        for step in steps:
            if isinstance(step, bytes):
                self.pane.raw(step)
            elif isinstance(step, tuple):
                self.pane.keys(*step)
            else:
                self.pane.text(step)
        return self.pane.value(f"L{self.count}:")


@test
def line_editor_keys(tmp):
    with start(tmp, ECHO_LINES) as pane:
        ed = Editor(pane)
        equal(ed.line("ab", ("Left",), "X", ("Enter",)), "[aXb]", "Left then insert")
        equal(ed.line("ab", ("Left", "Left", "Right"), "X", ("Enter",)), "[aXb]", "Right")
        equal(ed.line("abc", ("C-a", "C-k", "Enter")), "[]", "Ctrl-A, Ctrl-K")
        for i, home in enumerate(HOMES):
            equal(ed.line("bc", home, "a", ("Enter",)), "[abc]", f"Home {home!r}")
        for end in ENDS:
            equal(ed.line("ab", ("C-a",), end, "c", ("Enter",)), "[abc]", f"End {end!r}")
        equal(ed.line("abcd", ("Left", "Left"), ESC + b"[3~", ("Enter",)), "[abd]", "Delete")
        equal(ed.line("abcd", ("Left", "DC", "Enter")), "[abc]", "Delete key")
        equal(ed.line("abcd", ("BSpace", "Enter")), "[abc]", "Backspace")
        equal(ed.line("abcd", ("Left",), b"\x08", ("Enter",)), "[abd]", "Backspace as 8")
        equal(ed.line("bcd", ("C-a",), "a", ("C-e",), "e", ("Enter",)), "[abcde]", "Ctrl-A, Ctrl-E")
        equal(ed.line("abc", ("Left", "C-u", "Enter")), "[c]", "Ctrl-U")
        equal(ed.line("a", ("C-d",), "b", ("Enter",)), "[ab]", "Ctrl-D on a non-empty line")
        equal(ed.line("a", ESC + b"[5~", ("Enter",)), "[a~]", "Page Up leaves its ~")
        check(re.fullmatch(r"\[a\s+b\]", ed.line("a\tb", ("Enter",))), "Tab is inserted")
        equal(ed.line("x", ESC + b"x", "y", ("Enter",)), "[xy]", "ESC and an unknown key are dropped")
        equal(ed.line(b"a\xffb\xc3", b"\xa7", ("Enter",)), "[a\ufffdb\u00e7]", "invalid and split UTF-8")
        equal(ed.line("ção", ("Left", "BSpace", "Enter")), "[ço]", "code points, not bytes")

        # Ctrl-C answers the empty text and shows ^C.
        equal(ed.line("abc", ("C-c",)), "[]", "Ctrl-C")
        check("> abc^C" in pane.screen(history=True), "Ctrl-C echo:\n" + pane.screen())

        # Ctrl-L clears the screen and draws the line again at the top.
        ed.count += 1
        pane.wait_raw()
        pane.text("ab")
        pane.keys("C-l")
        shown = pane.wait_for(r"\A> ab")
        check("L1:" not in shown, "the screen was not cleared:\n" + shown)
        pane.keys("Enter")
        equal(pane.value(f"L{ed.count}:"), "[ab]", "line after Ctrl-L")

        # Ctrl-D on an empty line: Nil, and the program ends.
        ed.count += 1
        pane.wait_raw()
        pane.keys("C-d")
        equal(pane.value(f"L{ed.count}:"), "NIL", "Ctrl-D on an empty line")
        equal(pane.wait_exit(), 0, "exit status")


@test
def line_editor_history(tmp):
    with start(tmp, ECHO_LINES) as pane:
        ed = Editor(pane)
        for i in range(1, 22):
            ed.line(f"line {i}", ("Enter",))
        # Up recalls the newest first; twenty are kept.
        equal(ed.line(("Up", "Enter")), "[line 21]", "Up once")
        # The recalled line 21 repeated the newest, so it was not stored: the
        # oldest kept is still line 2.
        equal(ed.line(("Up",) * 25, ("Enter",)), "[line 2]", "Up past the oldest")
        # Up, Up, Down, Down comes back to the draft.
        equal(ed.line("draft", ("Up", "Up", "Down", "Down", "Enter")), "[draft]", "the draft")
        # Editing a recalled line does not change the history entry.
        equal(ed.line(("Up",), "!", ("Enter",)), "[draft!]", "recalled and edited")
        equal(ed.line(("Up", "Up", "Enter")), "[draft]", "history entry unchanged")
        # x twice then y: the second x is not stored.
        ed.line("x", ("Enter",))
        ed.line("x", ("Enter",))
        ed.line("y", ("Enter",))
        equal(ed.line(("Up", "Up", "Up", "Enter")), "[draft]", "the repeated x was not stored")
        ed.count += 1
        pane.wait_raw()
        pane.keys("C-d")
        equal(pane.wait_exit(), 0, "exit status")


# --- the record browse ----------------------------------------------------------

CUSTOMERS = """
User Function Main()
    Local oBrowse
    DbCreate("SX3", {{"X3_ARQUIVO", "C", 3, 0}, {"X3_ORDEM", "C", 2, 0}, {"X3_CAMPO", "C", 10, 0}, ;
                     {"X3_TITULO", "C", 12, 0}, {"X3_TIPO", "C", 1, 0}, {"X3_TAMANHO", "N", 3, 0}, ;
                     {"X3_DECIMAL", "N", 1, 0}})
    DbUseArea(.T., "SQLITE", "SX3", "SX3", .F., .F.)
    Dictionary("01", "A1_COD", "Codigo", "C", 6, 0)
    Dictionary("02", "A1_NOME", "Nome", "C", 30, 0)
    Dictionary("03", "A1_SALDO", "Saldo", "N", 12, 2)
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_SALDO", "N", 12, 2}, {"A1_OBS", "C", 10, 0}})
    DbUseArea(.T., "SQLITE", "SA1", "SA1", .F., .F.)
    Customer("000001", "Alpha", 7)
    Customer("000002", "日本語の会社", 12.5)
    oBrowse := FWMBrowse():New()
    oBrowse:SetAlias("SA1")
    oBrowse:SetDescription("Clientes")
    oBrowse:Activate()
    ConOut("FIM")
Return

Static Function Dictionary(cOrder, cField, cTitle, cType, nSize, nDecimals)
    RecLock("SX3", .T.)
    SX3->X3_ARQUIVO := "SA1"
    SX3->X3_ORDEM := cOrder
    SX3->X3_CAMPO := cField
    SX3->X3_TITULO := cTitle
    SX3->X3_TIPO := cType
    SX3->X3_TAMANHO := nSize
    SX3->X3_DECIMAL := nDecimals
    MsUnlock()
Return

Static Function Customer(cCode, cName, nBalance)
    RecLock("SA1", .T.)
    SA1->A1_COD := cCode
    SA1->A1_NOME := cName
    SA1->A1_SALDO := nBalance
    MsUnlock()
Return
"""


def columns_of(text):
    """Terminal columns the text takes (wide characters two)."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def table_rows(screen):
    """The lines of the last table on the screen, borders included."""
    lines = screen.splitlines()
    end = max(i for i, line in enumerate(lines) if line.startswith("╰"))
    start = max(i for i in range(end) if lines[i].startswith("╭"))
    return lines[start:end + 1]


def choose(pane, item):
    """Chooses a browse menu item: Novo, Editar, Excluir or Voltar."""
    pane.wait_for("^. Menu$", history=False)
    pane.keys(*(["Down"] * ["Novo", "Editar", "Excluir", "Voltar"].index(item)))
    pane.wait_for("^. > " + item)
    pane.keys("Enter")


@test
def browse_adds_edits_and_deletes_records(tmp):
    with start(tmp, CUSTOMERS) as pane:
        shown = pane.wait_for("^. Menu$")
        rows = table_rows(shown)
        # Dictionary labels and decimals; the column SX3 does not list is not shown.
        check("Codigo" in rows[1] and "Nome" in rows[1] and "Saldo" in rows[1] and "A1_OBS" not in rows[1], rows[1])
        check("7.00" in rows[2] and "12.50" in rows[3], "\n".join(rows))
        # The wide name keeps every right border in one column.
        widths = {columns_of(line) for line in rows}
        equal(len(widths), 1, "table rows of one width:\n" + "\n".join(rows))

        # Novo: one empty input per column.
        choose(pane, "Novo")
        pane.wait_for("^. Codigo")
        pane.text("000003")
        pane.keys("Tab")
        pane.text("Gamma Ltda")
        pane.keys("Tab")
        pane.text("3.5")
        pane.keys("Enter")
        check("Gamma Ltda" in "\n".join(table_rows(pane.wait_for("^. Menu$"))), "new row listed")

        # Editar: the first row, its name replaced.
        choose(pane, "Editar")
        pane.wait_for("Selecione o registro")
        pane.keys("Enter")
        pane.wait_for("> Alpha")
        pane.keys("Tab", "C-u")
        pane.text("Alpha Editada")
        pane.keys("Enter", "Enter")
        check("Alpha Editada" in "\n".join(table_rows(pane.wait_for("^. Menu$"))), "edited row listed")

        # Excluir: the second row; "n" first keeps it, "s" then deletes it.
        for answer, kept in (("n", True), ("s", False)):
            choose(pane, "Excluir")
            pane.wait_for("Selecione o registro")
            pane.keys("Down", "Enter")
            pane.wait_for("Confirma excluir o registro #2\\?")
            pane.keys(answer)
            listed = "日本語の会社" in "\n".join(table_rows(pane.wait_for("^. Menu$")))
            equal(listed, kept, f"second row listed after {answer}")

        choose(pane, "Voltar")
        pane.wait_for("^FIM", history=True)
        equal(pane.wait_exit(), 0, "exit status")

    with sqlite3.connect(os.path.join(tmp, "zelvo.db")) as db:
        stored = db.execute("SELECT A1_COD, TRIM(A1_NOME), A1_SALDO, D_E_L_E_T_ FROM SA1 ORDER BY R_E_C_N_O_").fetchall()
    equal(stored, [("000001", "Alpha Editada", 7.0, " "), ("000002", "日本語の会社", 12.5, "*"),
                   ("000003", "Gamma Ltda", 3.5, " ")], "table afterwards")


WIDE_TABLE = """
User Function Main()
    Local oBrowse, i
    DbCreate("ZZ1", {{"ZZ_UM", "C", 40, 0}, {"ZZ_DOIS", "C", 40, 0}, {"ZZ_TRES", "C", 40, 0}})
    DbUseArea(.T., "SQLITE", "ZZ1", "ZZ1", .F., .F.)
    For i := 1 To 120
        RecLock("ZZ1", .T.)
        ZZ1->ZZ_UM := Replicate("a", 30)
        ZZ1->ZZ_DOIS := Replicate("b", 30)
        ZZ1->ZZ_TRES := Replicate("c", 30)
        MsUnlock()
    Next
    DbCreate("ZZ2", {{"ZZ_COD", "C", 6, 0}})
    oBrowse := FWMBrowse():New()
    oBrowse:SetAlias("ZZ1")
    oBrowse:Activate()
    oBrowse:SetAlias("ZZ2")
    oBrowse:SetTitle("Vazia")
    oBrowse:Activate()
    ConOut("FIM")
Return
"""


@test
def browse_fits_the_width_and_shows_an_empty_table(tmp):
    with start(tmp, WIDE_TABLE) as pane:
        shown = pane.wait_for("^. Menu$", history=True)
        lines = shown.splitlines()
        # At 80 columns with 120 rows the first two columns of width 24 fit,
        # the third does not; long texts end in "…" after 23 characters.
        header = next(line for line in lines if "ZZ_UM" in line)
        check("ZZ_DOIS" in header and "ZZ_TRES" not in header, header)
        check(any(line.startswith("│ 120  " + "a" * 23 + "…  " + "b" * 23 + "…") for line in lines),
              "row 120 not fitted:\n" + shown[-2000:])
        check("(+1 campo(s) não exibido(s) — Editar mostra todos)" in shown, "hint missing")
        choose(pane, "Voltar")

        # An empty table: the hint in a box; Editar prints it again, no list.
        pane.wait_for("nenhum registro", history=True)
        pane.wait_for("^. Menu$")
        choose(pane, "Editar")
        pane.wait_for("^. Menu$")
        equal(pane.screen(history=True).count("(nenhum registro)"), 2, "empty table printed twice")
        check("Selecione o registro" not in pane.screen(history=True), "a row list was shown")
        pane.keys("Escape")
        pane.wait_for("^FIM", history=True)
        equal(pane.wait_exit(), 0, "exit status")


# --- leaving the terminal as it was ------------------------------------------------

@test
def ctrl_c_in_the_alternate_screen(tmp):
    program = """
User Function Main()
    ConOut("MAIN SCREEN")
    UIAltScreenEnter()
    ConOut("ALT SCREEN")
    While .T.
        Sleep(50)
    EndDo
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("ALT SCREEN")
        equal(pane.format("alternate_on"), "1", "alternate screen on")
        pane.keys("C-c")
        equal(pane.wait_exit(), 130, "exit status after Ctrl-C")
        equal(pane.format("alternate_on"), "0", "alternate screen after Ctrl-C")
        shown = pane.screen()
        check("MAIN SCREEN" in shown and "ALT SCREEN" not in shown, "screen after Ctrl-C:\n" + shown)
        check(pane.terminal_restored(), "terminal settings changed")


@test
def ctrl_c_after_leaving_the_alternate_screen_is_an_ordinary_interrupt(tmp):
    program = """
User Function Main()
    UIAltScreenEnter()
    UIAltScreenExit()
    ConOut("BACK")
    While .T.
        Sleep(50)
    EndDo
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("^BACK")
        pane.keys("C-c")
        # The handler that leaves the alternate screen went with it: the
        # interrupt kills the process as usual instead of ending it with 130.
        equal(pane.wait_exit(), -signal.SIGINT, "ended by the interrupt")
        equal(pane.format("alternate_on"), "0", "alternate screen")


@test
def an_uncaught_error_leaves_the_alternate_screen_first(tmp):
    program = """
User Function Main()
    Local x
    ConOut("MAIN SCREEN")
    UIAltScreenEnter()
    ConOut("ALT SCREEN")
    x := NoSuchFunction()
Return
"""
    with start(tmp, program) as pane:
        equal(pane.wait_exit(), 1, "exit status")
        equal(pane.format("alternate_on"), "0", "alternate screen after the error")
        shown = pane.screen()
        check("MAIN SCREEN" in shown and "Error:" in shown, "the error is not on the main screen:\n" + shown)


@test
def sigterm_inside_a_form_restores_the_terminal(tmp):
    program = """
User Function Main()
    ConOut(FWGetText("Nome", ""))
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("Nome")
        os.kill(pane.pid(), signal.SIGTERM)
        equal(pane.wait_exit(), -signal.SIGTERM, "ended by SIGTERM")
        check(pane.terminal_restored(), "terminal settings changed")
        check("\x1b[?25l" not in pane.screen(escapes=True), "cursor left hidden")


@test
def a_form_ended_normally_restores_the_terminal(tmp):
    program = """
User Function Main()
    ConOut("got " + FWGetText("Nome", ""))
    ConOut("line " + ConIn("? "))
Return
"""
    with start(tmp, program) as pane:
        pane.wait_for("Nome")
        pane.text("ana")
        pane.keys("Enter")
        pane.wait_for(r"^got ana")
        pane.wait_raw()
        pane.text("bia")
        pane.keys("Enter")
        equal(pane.wait_exit(), 0, "exit status")
        check("got ana" in pane.screen() and "line bia" in pane.screen(), pane.screen())
        check(pane.terminal_restored(), "terminal settings changed")


def main():
    global MORLAC
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("only", nargs="*")
    args = parser.parse_args()
    if not shutil.which("tmux"):
        print("skipped: tmux is not installed")
        return 77
    MORLAC = os.path.abspath(args.morlac)
    passed = failed = 0
    for fn in TESTS:
        if args.only and fn.__name__ not in args.only:
            continue
        with tempfile.TemporaryDirectory(prefix="morlac-tmux-") as tmp:
            try:
                fn(tmp)
                passed += 1
            except Exception as error:  # noqa: BLE001 - every failure is reported
                failed += 1
                print(f"FAIL {fn.__name__}")
                detail = str(error) if isinstance(error, Failure) else traceback.format_exc()
                print("  " + detail.replace("\n", "\n  "))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
