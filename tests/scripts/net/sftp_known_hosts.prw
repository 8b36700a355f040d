// A known-hosts file that cannot be read fails the call by its system
// error (a missing file is "not found"), and so does a missing key file.
// env: ZELVO_SFTP_KNOWN_HOSTS={tmp}/no_such_known_hosts
// env: ZELVO_SFTP_PRIVATE_KEY={tmp}/no_such_key
ConOut(SFTPDIRLS("127.0.0.1:1", "/", "u", "p"), SFTPUPLD1("{file}", "r", "127.0.0.1:1", "u", "p"))   // expect: 94 94
ConOut(SFTPDWLD2("{tmp}/l", "r", "127.0.0.1:1", "u"))   // expect: 94
