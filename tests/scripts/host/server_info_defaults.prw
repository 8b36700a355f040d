// With the environment variables unset (or empty), the defaults answer.
// env: ZELVO_ENVIRONMENT=
// env: GETENVSERVER=
// env: ZELVO_APPSERVER_INI=
// env: ZELVO_CLIENT_INI=
// env: OSVERSION=
// env: LANG=
// env: LC_ALL=
// env: LC_CTYPE=
// env: LANGUAGE=es_ES
ConOut(GetEnvServer(), GetSrvIniName(), GetRemoteIniName())   // expect: Default appserver.ini client.ini
ConOut("[" + GetSrvInfo()[3] + "]", "[" + GetSrvInfo()[8] + "]", GetSrvInfo()[9])   // expect: [] [] es_ES
ConOut(GetUserInfoArray()[1][6])                              // expect: Default
