// The usual program headers run: SET DATE and SET CENTURY reach SETDATE and
// SETCENT, every other option reaches SET; none of them keeps a setting.
// expect: headers ran
SET DATE BRITISH
SET DATE FORMAT TO "dd/mm/yyyy"
SET CENTURY ON
SET DELETED ON
set exclusive off
SET EPOCH TO 1980
SET ORDER TO 1
SET FILTER TO
ConOut("headers ran")
