// ZELVO_GO must name a file; a folder fails the build before anything is made.
// args: build {file} -o {tmp}/app
// env: ZELVO_GO={tmp}
// expect stderr: Error: ZELVO_GO aponta para "{tmp}", que não é um executável
// expect exit: 1
ConOut("never built")
