// A leading UTF-8 byte-order mark is dropped.
// expect: bom ok
ConOut("bom ok")
