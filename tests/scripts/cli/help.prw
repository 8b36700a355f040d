// args: help
