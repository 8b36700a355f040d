ConOut("Hello")
