#!/usr/bin/env python3
"""Web mode in a real browser: Debian's headless chromium driven by
playwright-core (pinned, installed by npm into a scratch folder; it uses the
system chromium and downloads no browser). A program with output, a prompt,
a menu, a message box and a yes/no question; a record browse that adds,
edits and deletes records (checked in the database); an MsDialog whose text,
number, date and logical GETs come back into the program's locals; a run
that fails, shown as failed with its error, which the server's standard
error prints too; and a source change under --watch that reloads the page,
then a compile error the page shows. Screenshots of every screen go to the artifacts folder.
Skipped (exit status 77) without node, npm or chromium."""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serve_harness import Check, Serve, wait_for  # noqa: E402

PACKAGE = "playwright-core@1.64.1"
CHROMIUM = "/usr/bin/chromium"


def install_driver(scratch):
    marker = os.path.join(scratch, "node_modules", "playwright-core", "package.json")
    if os.path.exists(marker):
        with open(marker) as f:
            if json.load(f).get("version") == PACKAGE.rsplit("@", 1)[1]:
                return
    os.makedirs(scratch, exist_ok=True)
    with open(os.path.join(scratch, "package.json"), "w") as f:
        json.dump({"name": "morlac-webui-test", "private": True, "type": "module"}, f)
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error", PACKAGE], cwd=scratch,
                   check=True, timeout=600)


def drive(scratch, plan, artifacts):
    """Runs every scenario of the plan in one browser; what each page showed."""
    plan_file = os.path.join(scratch, "plan.json")
    with open(plan_file, "w") as f:
        json.dump([{"scenario": s, "url": u, "source": src} for s, u, src in plan], f)
    run = subprocess.run(["node", "browser.mjs", plan_file, artifacts], cwd=scratch, capture_output=True, text=True,
                         timeout=600)
    try:
        return json.loads(run.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"failure": "no result: " + run.stdout[-2000:] + run.stderr[-2000:]}


def serve(morlac, folder, program, extra=(), db=None):
    source = os.path.join(folder, program)
    if not os.path.exists(source):
        shutil.copy(os.path.join(HERE, program), source)
    return Serve(morlac, source, folder, extra, env={"ZELVO_DB": db or source + ".db"})


def check_screens(c, morlac, folder):
    server = serve(morlac, folder, "screens.prw")
    try:
        seen = yield ("screens", server.page_url(), "")
    finally:
        server.stop()
    c.equal("screens: no failure", seen.get("failure"), None)
    c.equal("page title", seen.get("title"), "Zelvo Web")
    c.equal("prompt field label", seen.get("promptLabel"), "Valor")
    c.equal("menu items", seen.get("menuItems"), ["Relatórios", "Usuários", "Sair"])
    c.equal("menu's only action", seen.get("menuActions"), ["Fechar"])
    c.equal("subtitle while the menu is open", seen.get("subtitleWithMenu"), "Selecione uma opção no menu")
    c.equal("subtitle after", seen.get("subtitleAfter"), "")
    c.equal("message text", seen.get("infoText"), "Cadastro concluído")
    c.equal("question text", seen.get("questionText"), "Deseja continuar?")
    c.equal("log", seen.get("log"), ["── executando screens.prw ──", "inicio", "nome: Maria", "opcao: 2",
                                     "continuar: .T."])
    c.equal("log toggle", seen.get("toggle"), "Log técnico (5 linhas)")
    c.equal("log starts closed", seen.get("logHiddenAtFirst"), True)
    c.equal("run again button", seen.get("again"), 1)
    c.equal("no script errors", seen.get("errors"), [])


def check_records(c, morlac, folder):
    db = os.path.join(folder, "records.db")
    with sqlite3.connect(db) as con:
        con.execute("CREATE TABLE SA1 (A1_COD TEXT, A1_NOME TEXT, D_E_L_E_T_ TEXT DEFAULT ' ')")
        con.execute("INSERT INTO SA1 (A1_COD, A1_NOME) VALUES ('001', 'Ana')")
        con.execute("INSERT INTO SA1 (A1_COD, A1_NOME) VALUES ('002', 'Bruno')")
    server = serve(morlac, folder, "records.prw", db=db)
    try:
        seen = yield ("records", server.page_url(), "")
    finally:
        server.stop()
    c.equal("records: no failure", seen.get("failure"), None)
    c.equal("browse title is the page title", seen.get("title"), "Clientes")
    c.equal("headers", seen.get("headers"), ["A1_COD", "A1_NOME", "Ações"])
    c.equal("rows", seen.get("before"), [["001", "Ana"], ["002", "Bruno"]])
    c.equal("after adding", seen.get("afterAdd"), [["001", "Ana"], ["002", "Bruno"], ["003", "Carla <nova>"]])
    c.equal("edit form prefilled", seen.get("editPrefill"), "Ana")
    c.equal("delete question", seen.get("deleteQuestion"), "Confirma a exclusão do registro?")
    c.equal("after deleting", seen.get("afterDelete"), [["001", "Ana Paula"], ["003", "Carla <nova>"]])
    c.equal("table removed at the end", seen.get("tableGone"), True)
    c.equal("program went on", (seen.get("log") or [])[-1:], ["browse encerrado"])
    with sqlite3.connect(db) as con:
        rows = con.execute("SELECT rowid, A1_COD, A1_NOME, D_E_L_E_T_ FROM SA1 ORDER BY rowid").fetchall()
    c.equal("database", rows, [(1, "001", "Ana Paula", " "), (2, "002", "Bruno", "*"), (3, "003", "Carla <nova>", " ")])


def check_dialog(c, morlac, folder):
    server = serve(morlac, folder, "dialog.prw")
    try:
        seen = yield ("dialog", server.page_url(), "")
    finally:
        server.stop()
    c.equal("dialog: no failure", seen.get("failure"), None)
    c.equal("dialog rows", seen.get("rows"), [["say:Nome:", "get:cNome=Ana"], ["say:Quantidade:", "get:nQtd=1"],
                                              ["say:Data:", "get:dData=01/02/2024"], ["say:Ativo:", "get:lAtivo=.F."]])
    c.equal("dialog buttons", seen.get("buttons"), ["Fechar", "Gravar", "Cancelar"])
    log = seen.get("log") or []
    c.equal("values back in the locals", log[1:], ["nome=Maria qtd=12.5 tipo=N", "data=25/12/2024 tipo=D",
                                                   "ativo=.T. botao=gravar"])
    out = []
    while "acao gravar Maria" not in out:
        line = server.next_line(server.lines)
        if line is None:
            break
        out.append(line)
    c.expect("the button's block ran on a worker VM", "acao gravar Maria" in out, out)


def check_failure(c, morlac, folder):
    server = serve(morlac, folder, "failure.prw")
    try:
        seen = yield ("failed", server.page_url(), "")
        c.expect("the error on standard error", wait_for(lambda: "Error: division by zero" in server.errors.queue,
                                                         seconds=30), list(server.errors.queue))
    finally:
        server.stop()
    c.equal("failed: no failure", seen.get("failure"), None)
    c.equal("failed run's status", seen.get("status"), "erro")
    c.equal("failure heading", seen.get("heading"), "A execução falhou")
    c.equal("the error's description", seen.get("description"), "division by zero")
    c.equal("run again after a failure", seen.get("again"), 1)
    c.equal("failed run's log", seen.get("log"), ["── executando failure.prw ──", "calculando a media",
                                                  "ERRO: division by zero"])
    c.equal("failed: no script errors", seen.get("errors"), [])


def check_watch(c, morlac, folder):
    source = os.path.join(folder, "watch.prw")
    shutil.copy(os.path.join(HERE, "watch_v1.prw"), source)
    server = serve(morlac, folder, "watch.prw", extra=("--watch",))
    try:
        seen = yield ("watch", server.page_url(), source)
        c.expect("recompiled line", wait_for(lambda: any("recompilado" in l for l in list(server.lines.queue))),
                 list(server.lines.queue))
        c.expect("compile error line", any(l.startswith("watch: erro de compilação: ") for l in
                                           list(server.errors.queue)), list(server.errors.queue))
    finally:
        server.stop()
    c.equal("watch: no failure", seen.get("failure"), None)
    c.equal("first run", seen.get("first"), ["── executando watch.prw ──", "versao 1"])
    c.equal("reloaded run", seen.get("second"), ["── executando watch.prw ──", "versao 2"])
    third = seen.get("third") or []
    c.expect("compile error shown", len(third) == 3 and third[2].startswith("ERRO: erro de compilação: "), third)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    if not (shutil.which("node") and shutil.which("npm") and os.path.exists(CHROMIUM)):
        print("node, npm or chromium not installed; skipping")
        return 77
    install_driver(args.scratch)
    shutil.copy(os.path.join(HERE, "browser.mjs"), os.path.join(args.scratch, "browser.mjs"))
    morlac = os.path.abspath(args.morlac)
    c = Check()
    # Every check starts its server and hands over its scenario; one browser
    # then drives them all in turn, and each check judges what its page
    # showed (its server still running).
    with tempfile.TemporaryDirectory() as folder:
        checks = [check(c, morlac, folder) for check in (check_screens, check_records, check_dialog, check_failure,
                                                     check_watch)]
        plan = [next(check) for check in checks]
        results = drive(args.scratch, plan, os.path.abspath(args.artifacts))
        for check, (scenario, _, _) in zip(checks, plan):
            try:
                check.send(results.get(scenario, {"failure": results.get("failure", "no result")}))
            except StopIteration:
                pass
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
