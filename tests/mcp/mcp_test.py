#!/usr/bin/env python3
"""The MCP server driven by the official TypeScript client
(@modelcontextprotocol/sdk, pinned, installed by npm into a scratch folder):
initialize, tools/list with the schemas, tools/call with results, a failing
tool and one that starts a job that never ends (answered at once); then raw
lines for the protocol's edge cases: ids of every JSON type echoed exactly,
notifications unanswered, parse errors, long lines, a line over 16 MiB, and
standard output holding protocol lines only; the end of the input stopping
that endless job; a tool call that runs out of memory under an
address-space limit, which fails that call alone; and a tool that never
ends, cancelled by the client or stopped once the input has ended.
Skipped (exit status 77) when node or npm is not installed."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import EAT_MEMORY, Check, limited_address_space, sanitized  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SDK = "@modelcontextprotocol/sdk@1.32.2"


def install_client(scratch):
    """The pinned client package in scratch/node_modules (kept between runs)."""
    marker = os.path.join(scratch, "node_modules", "@modelcontextprotocol", "sdk", "package.json")
    if os.path.exists(marker):
        with open(marker) as f:
            if json.load(f).get("version") == SDK.rsplit("@", 1)[1]:
                return
    os.makedirs(scratch, exist_ok=True)
    with open(os.path.join(scratch, "package.json"), "w") as f:
        json.dump({"name": "morlac-mcp-test", "private": True, "type": "module"}, f)
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error", SDK], cwd=scratch, check=True,
                   timeout=600)


def check_sdk_client(c, morlac, scratch, folder):
    shutil.copy(os.path.join(HERE, "client.mjs"), os.path.join(scratch, "client.mjs"))
    run = subprocess.run(["node", "client.mjs", morlac, os.path.join(HERE, "server.prw"),
                          os.path.join(folder, "sdk.db")], cwd=scratch, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        c.expect("SDK client run", False, run.stderr[-2000:])
        return
    out = json.loads(run.stdout)
    c.equal("server info", out["server"], {"name": "morlac-teste", "version": "0.1"})
    c.equal("capabilities", out["capabilities"], {"tools": {}})
    tools = {t["name"]: t for t in out["tools"]}
    c.equal("tools listed in byte order", [t["name"] for t in out["tools"]],
            ["ausente", "falha", "fundo", "nada", "soma", "tamanho"])
    c.equal("schema as given", tools["soma"]["inputSchema"],
            {"type": "object", "properties": {"a": {"type": "number"}, "b": {"type": "number"}}, "required": ["a", "b"]})
    c.equal("blank schema", tools["nada"]["inputSchema"], {"type": "object", "properties": {}})
    c.equal("null schema", tools["ausente"]["inputSchema"], {"type": "object", "properties": {}})
    c.equal("description", tools["soma"]["description"], "Soma dois números")
    c.equal("tool result", out["soma"], {"content": [{"type": "text", "text": "42"}], "isError": False})
    c.equal("failing tool", out["falha"], {"content": [{"type": "text", "text": "deu errado"}], "isError": True})
    c.equal("Nil result", out["nada"]["content"][0]["text"], "Nil")
    c.equal("missing function", out["ausente"],
            {"content": [{"type": "text", "text": "function U_NaoExiste not found"}], "isError": True})
    c.equal("long argument", out["tamanho"]["content"][0]["text"], "200000")
    c.expect("unknown tool is an error", isinstance(out["unknown"], dict) and out["unknown"]["code"] == -32602 and
             'tool desconhecida: "nenhuma"' in out["unknown"]["message"], out["unknown"])
    c.equal("ping", out["ping"], {})
    c.equal("tool starting an endless job answered", out["fundo"],
            {"content": [{"type": "text", "text": "iniciado"}], "isError": False})
    c.expect("console lines on standard error", "soma chamada" in out["stderr"], out["stderr"])


def serve_raw(morlac, folder, lines, timeout=120):
    data = "".join(line + "\n" for line in lines).encode()
    run = subprocess.run([morlac, "run", os.path.join(HERE, "server.prw")], input=data, capture_output=True,
                         timeout=timeout, env=dict(os.environ, ZELVO_DB=os.path.join(folder, "raw.db")))
    return run.returncode, run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")


def check_raw_lines(c, morlac, folder):
    ids = ['"texto"', '0', '-1.50', '1e3', 'null', 'true', '[1,"x"]', '{"k": [2]}', '"<\\u00e9>"']
    lines = ['{"jsonrpc":"2.0","id":%s,"method":"ping"}' % i for i in ids]
    lines += [
        '',
        ' \t ',
        '{"jsonrpc":"2.0","method":"notifications/initialized"}',
        '{"jsonrpc":"2.0","method":"desconhecido"}',
        '{"jsonrpc":"2.0","id":"n","method":"notifications/initialized"}',
        'isto não é json',
        '[{"jsonrpc":"2.0","id":1,"method":"ping"}]',
        '{"jsonrpc":"2.0","id":"after","method":"ping"}',
        '{"jsonrpc":"2.0","id":7,"method":"initialize"}',
        '{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"soma","arguments":{"a":1,"b":2}}}',
        '{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"tamanho","arguments":{"texto":"%s"}}}'
        % ("y" * (3 << 20)),
        '{"jsonrpc":"2.0","id":10,"method":"resources/list"}',
    ]
    code, out, err = serve_raw(morlac, folder, lines)
    answers = out.splitlines()
    c.equal("SERVE ends at the end of input", code, 0)
    c.expect("every stdout line is a JSON-RPC answer", all(a.startswith('{"jsonrpc":"2.0",') for a in answers[:-1]),
             answers[-3:])
    for i, id_text in enumerate(ids):
        c.equal("id %s echoed exactly" % id_text, answers[i], '{"jsonrpc":"2.0","id":%s,"result":{}}' % id_text)
    rest = answers[len(ids):]
    c.equal("notification's name with an id", rest[0], '{"jsonrpc":"2.0","id":"n","result":{}}')
    c.expect("parse error with id null", rest[1].startswith(
        '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: '), rest[1])
    c.expect("a batch is a parse error", rest[2].startswith('{"jsonrpc":"2.0","id":null,"error":{"code":-32700'), rest[2])
    c.equal("served on after errors", rest[3], '{"jsonrpc":"2.0","id":"after","result":{}}')
    c.equal("initialize without a version", rest[4],
            '{"jsonrpc":"2.0","id":7,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",'
            '"serverInfo":{"name":"morlac-teste","version":"0.1"}}}')
    c.equal("tool call", rest[5], '{"jsonrpc":"2.0","id":8,"result":{"content":[{"text":"3","type":"text"}],"isError":false}}')
    c.equal("3 MiB line", rest[6],
            '{"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"%d","type":"text"}],"isError":false}}' % (3 << 20))
    c.equal("unknown method", rest[7],
            '{"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"method not found: resources/list"}}')
    c.equal("nothing more on stdout during SERVE", len(rest), 9)
    c.equal("program lines after SERVE back on stdout", rest[8:], ["serve terminou"])
    c.expect("tool's console line on stderr", "soma chamada" in err, err[-300:])

    huge = '{"jsonrpc":"2.0","id":1,"method":"ping","params":"%s"}' % ("z" * (20 << 20))
    code, out, err = serve_raw(morlac, folder, ['{"jsonrpc":"2.0","id":0,"method":"ping"}', huge])
    c.equal("answers before the long line", out.splitlines()[:1], ['{"jsonrpc":"2.0","id":0,"result":{}}'])
    c.expect("a 20 MiB line ends SERVE with an error", code == 1 and "MCPServer:Serve: " in err, (code, err[-300:]))


def check_answers_are_json(c, morlac, folder):
    """Lines holding bytes outside UTF-8: every answer line is still JSON
    (strict UTF-8); an id holding them is refused as unreadable, with a
    null id, and its tool does not run."""
    bad = b"\xff\xfe\xc3"
    lines = [b'{"jsonrpc":"2.0","id":"' + bad + b'","method":"ping"}',
             b'{"jsonrpc":"2.0","id":"' + bad + b'","method":"tools/call","params":{"name":"soma","arguments":{"a":1,"b":2}}}',
             b'{"jsonrpc":"2.0","id":1,"method":"x' + bad + b'"}',
             b'{"jsonrpc":"2.0","id":2,"method":"ping"}']
    run = subprocess.run([morlac, "run", os.path.join(HERE, "server.prw")], input=b"".join(line + b"\n" for line in lines),
                         capture_output=True, timeout=120, env=dict(os.environ, ZELVO_DB=os.path.join(folder, "bytes.db")))
    answers = run.stdout.splitlines()[:4]
    try:
        parsed = [json.loads(answer.decode("utf-8")) for answer in answers]
    except ValueError as error:
        c.expect("answers to lines outside UTF-8 are JSON", False, "%s: %r" % (error, answers))
        return
    c.equal("ids outside UTF-8 refused with a null id", [(a.get("id"), a.get("error", {}).get("code")) for a in parsed[:2]],
            [(None, -32700), (None, -32700)])
    c.equal("a method outside UTF-8 not found", parsed[2], {"jsonrpc": "2.0", "id": 1,
            "error": {"code": -32601, "message": "method not found: x\ufffd\ufffd\ufffd"}})
    c.equal("served on after them", parsed[3], {"jsonrpc": "2.0", "id": 2, "result": {}})
    c.expect("the refused call's tool did not run", b"soma chamada" not in run.stderr, run.stderr[-300:])


def check_background_job(c, morlac, folder):
    """A tool that starts a job that never ends is answered as its function
    returns, and the end of the input stops the job: the program ends."""
    code, out, err = serve_raw(morlac, folder, [
        '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"fundo","arguments":{}}}'])
    lines = out.splitlines()
    c.equal("endless job's tool answered", lines[:1],
            ['{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"iniciado","type":"text"}],"isError":false}}'])
    c.equal("the end of input stops the job and the program ends", (code, sorted(lines[1:])),
            (0, ["StartJob(U_SemFim) error: trabalho interrompido: o servidor MCP parou", "serve terminou"]))


def serving(name, tools):
    """The end of a program the test serves: U_Eco, which answers its TEXTO
    argument, served as the tool "eco" after the tools given (name,
    description, function), then a line once SERVE has returned."""
    return ('Function U_Eco(oArgs)\nReturn oArgs:TEXTO\n\noMcp := MCPServer():New("%s", "0.1")\n' % name +
            "".join('oMcp:AddTool("%s", "%s", "", "%s")\n' % tool for tool in tools) +
            'oMcp:AddTool("eco", "Devolve o texto", "", "U_Eco")\noMcp:Serve()\nConOut("serve terminou")\n')


HOG = """
Function U_Come(oArgs)
""" + EAT_MEMORY + serving("morlac-memoria", [("come", "Come memória", "U_Come")])


def check_out_of_memory(c, morlac, folder):
    if sanitized():
        print("out of memory: skipped (a sanitizer's shadow memory takes no address-space limit)")
        return
    source = os.path.join(folder, "hog.prw")
    with open(source, "w") as f:
        f.write(HOG)
    lines = ['{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"come","arguments":{}}}',
             '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"eco","arguments":{"texto":"ainda aqui"}}}']

    def serve(lines):
        # The input stays open until every call is answered: a call still
        # running once the input has ended is stopped after a grace period,
        # and filling the memory may take longer on a loaded machine.
        server = subprocess.Popen([morlac, "run", source], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=dict(os.environ, ZELVO_DB=os.path.join(folder, "hog.db")),
                                  preexec_fn=limited_address_space)
        out = []
        for line in lines:
            server.stdin.write((line + "\n").encode())
            server.stdin.flush()
            answer = server.stdout.readline()
            if not answer:
                break
            out.append(answer.decode(errors="replace").rstrip("\n"))
        # communicate closes the input.
        rest, _ = server.communicate(timeout=300)
        return server, out + rest.decode(errors="replace").splitlines()

    run, out = serve(lines[1:])
    if run.returncode != 0:
        print("out of memory: skipped (this build does not run under an address-space limit)")
        return
    run, out = serve(lines)
    c.equal("tool call out of memory is an error result", out[:1],
            ['{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"out of memory","type":"text"}],"isError":true}}'])
    c.equal("next tool call served", out[1:],
            ['{"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"ainda aqui","type":"text"}],"isError":false}}',
             "serve terminou"])
    c.equal("server out of memory ends normally", run.returncode, 0)


ENDLESS = """
Function U_Gira(oArgs)
Local n := 0
MemoWrite(oArgs:MARCA, "girando")
While .T.
    n++
EndDo
Return n

""" + serving("morlac-sem-fim", [("gira", "Nunca termina", "U_Gira")])


def check_endless_tools(c, morlac, folder):
    """A tool that never ends: notifications/cancelled stops it (no answer
    for it, the next call is served), and the end of the input stops it
    after the grace period and ends SERVE. The time bounds only guard
    against a hang."""
    source = os.path.join(folder, "endless.prw")
    with open(source, "w") as f:
        f.write(ENDLESS)
    mark = os.path.join(folder, "girando")

    def start():
        if os.path.exists(mark):
            os.remove(mark)
        return subprocess.Popen([morlac, "run", source], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(os.environ, ZELVO_DB=os.path.join(folder, "gira.db")))

    def send(server, record):
        server.stdin.write((json.dumps(record) + "\n").encode())
        server.stdin.flush()

    def call(server, id_, tool, arguments):
        send(server, {"jsonrpc": "2.0", "id": id_, "method": "tools/call",
                      "params": {"name": tool, "arguments": arguments}})

    def running():
        end = time.time() + 120
        while not os.path.exists(mark) and time.time() < end:
            time.sleep(0.05)
        return os.path.exists(mark)

    server = start()
    try:
        call(server, 1, "gira", {"marca": mark})
        c.expect("endless tool running", running())
        send(server, {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1, "reason": "x"}})
        call(server, 2, "eco", {"texto": "depois"})
        c.equal("call after a cancelled one answered, the cancelled one not", json.loads(server.stdout.readline()),
                {"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", "text": "depois"}],
                                                        "isError": False}})
        out, _ = server.communicate(timeout=120)
        c.equal("input end after a cancellation ends SERVE", (server.returncode, out.decode().splitlines()),
                (0, ["serve terminou"]))
    finally:
        if server.poll() is None:
            server.kill()
            server.communicate()

    server = start()
    try:
        call(server, 7, "gira", {"marca": mark})
        call(server, 8, "eco", {"texto": "na fila"})
        c.expect("endless tool running before the input ends", running())
        began = time.time()
        out, _ = server.communicate(timeout=120)
        answers = out.decode().splitlines()
        stopped = ('{"jsonrpc":"2.0","id":%d,"result":{"content":[{"text":"chamada interrompida: cancelada pelo '
                   'cliente ou fim da entrada","type":"text"}],"isError":true}}')
        c.equal("input end stops the endless call and the one after it, and ends SERVE",
                (server.returncode, answers), (0, [stopped % 7, stopped % 8, "serve terminou"]))
        c.expect("the stopped call ran through the grace period", time.time() - began >= 4, time.time() - began)
    finally:
        if server.poll() is None:
            server.kill()
            server.communicate()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--scratch", required=True, help="folder for the client package")
    args = parser.parse_args()
    if shutil.which("node") is None or shutil.which("npm") is None:
        print("node or npm not installed: skipped")
        return 77
    c = Check()
    install_client(args.scratch)
    with tempfile.TemporaryDirectory(prefix="morlac-mcp-") as folder:
        check_sdk_client(c, args.morlac, args.scratch, folder)
        check_raw_lines(c, args.morlac, folder)
        check_answers_are_json(c, args.morlac, folder)
        check_background_job(c, args.morlac, folder)
        check_out_of_memory(c, args.morlac, folder)
        check_endless_tools(c, args.morlac, folder)
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
