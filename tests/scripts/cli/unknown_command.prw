// Commands are case-sensitive.
// args: RUN {file}
// expect exit: 1
// expect stderr: Unknown command: RUN
