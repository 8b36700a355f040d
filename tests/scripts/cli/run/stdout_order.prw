// Console lines and message fallback lines keep their order on standard
// output.
// expect: one
// expect: [INFO] Information: two
// expect: three
// expect: [ALERT] four
ConOut("one")
MsgInfo("two")
ConOut("three")
Alert("four")
