// The SFTP built-ins where no server is reached: required arguments and the
// known-hosts file, which must name a readable file before any connection
// is made. Transfers against a real sshd are in tests/net/sftp_test.py.
// env: ZELVO_SFTP_KNOWN_HOSTS=
// env: ZELVO_SFTP_PRIVATE_KEY=
ConOut(SFTPDIRLS("", "/"), SFTPDIRLS("host", " "), SFTPDIRLS())   // expect: -1111 -1111 -1111
ConOut(SFTPDWLD1("", "r", "h"), SFTPDWLD1("l", "", "h"), SFTPDWLD1("l", "r", "  "))   // expect: -1111 -1111 -1111
ConOut(SFTPUPLD1("l", "r"), SFTPDWLD2("l", "r"), SFTPUPLD2("", "r", "h"))   // expect: -1111 -1111 -1111
// No known-hosts file: no server's key is taken unchecked.
ConOut(SFTPDIRLS("127.0.0.1", "/", "u", "p"), SFTPDWLD1("{tmp}/l", "r", "127.0.0.1:1", "u", "p"), SFTPUPLD1("{file}", "r", "127.0.0.1", "u", "p"))   // expect: 87 87 87
// The key is read before the known hosts: without one, 87.
ConOut(SFTPDWLD2("{tmp}/l", "r", "127.0.0.1", "u"), SFTPUPLD2("{file}", "r", "127.0.0.1", "u"))   // expect: 87 87
ConOut(File("{tmp}/l"))                              // expect: .F.
