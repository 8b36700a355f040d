// The instruction set: one list of every opcode with its number and operands.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace morlac::compiler {

// What an instruction's operands mean, for the loader's checks and the listing.
//   None      no operand is read
//   Const     Arg is an index into the constant pool
//   Slot      Arg is a slot of the running frame
//   Upval     Arg is an index into the running block's captures
//   Jump      Arg is an instruction index
//   Try       Arg is the handler's instruction index, Arg2 a slot or -1 (no catch variable)
//   Catch     Arg is a slot or -1; the instruction itself does nothing
//   ArgCount  Arg is a count of values taken from the stack (NEW_ARRAY)
//   PairCount Arg is a count of key/value pairs taken from the stack (NEW_OBJECT)
//   Call      Arg2 is a count of values taken from the stack; Str names the target
//   Name      Str is a name
enum class Operands : uint8_t { None, Const, Slot, Upval, Jump, Try, Catch, ArgCount, PairCount, Call, Name };

// X(NAME, number, named, operands)
// `named` is false for the twelve numbers the fixed name table leaves out:
// the machine executes them, but `opcodeName` answers "UNKNOWN" for them.
// Stack effects are in the trailing comments: pops -> pushes.
#define MORLAC_OPCODES(X)                                                          \
    X(NIL, 0, true, None)                    /* -> Nil */                          \
    X(TRUE, 1, true, None)                   /* -> .T. */                          \
    X(FALSE, 2, true, None)                  /* -> .F. */                          \
    X(NUMBER, 3, true, Const)                /* -> number constant */              \
    X(STRING, 4, true, Const)                /* -> string constant */              \
    X(DATE, 5, true, Const)                  /* -> date from a seconds constant */ \
    X(LOAD_LOCAL, 6, true, Slot)             /* -> slot */                         \
    X(STORE_LOCAL, 7, true, Slot)            /* value -> */                        \
    X(LOAD_GLOBAL, 8, true, Slot)            /* -> main-frame slot */              \
    X(STORE_GLOBAL, 9, true, Slot)           /* value -> */                        \
    X(LOAD_SELF, 10, true, None)             /* -> Self */                         \
    X(STORE_SELF, 11, true, None)            /* value -> (not emitted) */          \
    X(NEW_ARRAY, 12, true, ArgCount)         /* Arg elements -> array */           \
    X(ARRAY_GET, 13, true, None)             /* array index -> element */          \
    X(ARRAY_SET, 14, true, None)             /* value array index -> */            \
    X(ARRAY_LEN, 15, true, None)             /* (not emitted) */                   \
    X(NEW_OBJECT, 16, true, PairCount)       /* Arg (key value) pairs -> object */ \
    X(GET_PROP, 17, true, Name)              /* object -> value */                 \
    X(SET_PROP, 18, true, Name)              /* value object -> */                 \
    X(CALL_METHOD, 19, true, Call)           /* object args -> result */           \
    X(NEW_INSTANCE, 20, true, Call)          /* args -> object */                  \
    X(CALL_FUNC, 21, true, Call)             /* args -> result */                  \
    X(CALL_NATIVE, 22, true, Call)           /* args -> result */                  \
    X(RETURN, 23, true, None)                /* -> (caller gets Nil) */            \
    X(RETURN_VALUE, 24, true, None)          /* value -> (caller gets it) */       \
    X(POP, 25, true, None)                   /* value -> */                        \
    X(JUMP, 26, true, Jump)                  /* */                                 \
    X(JUMP_IF_FALSE, 27, true, Jump)         /* condition -> */                    \
    X(JUMP_IF_TRUE, 28, true, Jump)          /* condition -> */                    \
    X(ADD, 29, true, None)                   /* a b -> a+b */                      \
    X(SUB, 30, true, None)                   /* a b -> a-b */                      \
    X(MUL, 31, true, None)                   /* a b -> a*b */                      \
    X(DIV, 32, true, None)                   /* a b -> a/b */                      \
    X(MOD, 33, true, None)                   /* a b -> a%b */                      \
    X(POW, 34, true, None)                   /* a b -> a^b */                      \
    X(NEG, 35, true, None)                   /* a -> -a */                         \
    X(EQ, 36, true, None)                    /* a b -> logical */                  \
    X(NEQ, 37, true, None)                   /* a b -> logical */                  \
    X(LT, 38, true, None)                    /* a b -> logical */                  \
    X(GT, 39, true, None)                    /* a b -> logical */                  \
    X(LTE, 40, true, None)                   /* a b -> logical */                  \
    X(GTE, 41, true, None)                   /* a b -> logical */                  \
    X(AND, 42, true, None)                   /* a b -> logical */                  \
    X(OR, 43, true, None)                    /* a b -> logical */                  \
    X(NOT, 44, true, None)                   /* a -> logical */                    \
    X(DOLLAR, 45, true, None)                /* a b -> logical */                  \
    X(CONCAT, 46, true, None)                /* a b -> text (not emitted) */       \
    X(NEW_CODEBLOCK, 47, true, Call)         /* -> block; Arg2 = parameters */     \
    X(EVAL_CODEBLOCK, 48, true, Call)        /* block args -> result */            \
    X(TRY_BEGIN, 49, true, Try)              /* pushes a handler record */         \
    X(TRY_END, 50, true, None)               /* drops the handler record */        \
    X(THROW, 51, true, Name)                 /* value -> (unwinds) */              \
    X(CATCH, 52, true, Catch)                /* no effect */                       \
    X(DB_SELECT_AREA, 53, false, Name)       /* [alias] -> ; Arg: kArea* */        \
    X(DB_SEEK, 54, false, None)              /* (not emitted) */                   \
    X(DB_SKIP, 55, false, None)              /* (not emitted) */                   \
    X(DB_GO_TOP, 56, false, None)            /* (not emitted) */                   \
    X(DB_GO_BOTTOM, 57, false, None)         /* (not emitted) */                   \
    X(DB_EOF, 58, false, None)               /* (not emitted) */                   \
    X(DB_BOF, 59, false, None)               /* (not emitted) */                   \
    X(DB_FIELD_GET, 60, false, Name)         /* -> field of the current area */   \
    X(DB_FIELD_PUT, 61, false, Name)         /* value -> */                        \
    X(DB_REC_LOCK, 62, false, None)          /* (not emitted) */                   \
    X(DB_MS_UNLOCK, 63, false, None)         /* (not emitted) */                   \
    X(MVC_NEW_MODEL, 64, true, None)         /* (not emitted) */                   \
    X(MVC_NEW_VIEW, 65, true, None)          /* (not emitted) */                   \
    X(MVC_NEW_BROWSE, 66, true, None)        /* (not emitted) */                   \
    X(MVC_ADD_FIELD, 67, true, None)         /* (not emitted) */                   \
    X(MVC_ADD_COMPONENT, 68, true, None)     /* (not emitted) */                   \
    X(MVC_ADD_COLUMN, 69, true, None)        /* (not emitted) */                   \
    X(MVC_SET_PROPERTY, 70, true, None)      /* (not emitted) */                   \
    X(MVC_GET_PROPERTY, 71, true, None)      /* (not emitted) */                   \
    X(MVC_VALIDATE, 72, true, None)          /* (not emitted) */                   \
    X(MVC_SHOW, 73, true, None)              /* (not emitted) */                   \
    X(MACRO, 74, false, None)                /* text -> value */                   \
    X(HALT, 75, true, None)                  /* ends the run */                    \
    X(DUP, 76, true, None)                   /* a -> a a */                        \
    X(SWAP, 77, true, None)                  /* a b -> b a (not emitted) */        \
    X(JUMP_IF_FALSE_OR_POP, 78, true, None)  /* fails: no behaviour */             \
    X(POP_AND_JUMP, 79, true, None)          /* fails: no behaviour */             \
    X(NAMED_ARG, 80, true, Name)             /* counts an argument, notes a name */ \
    X(FORLOOP_CMP, 81, true, None)           /* counter limit step -> logical */   \
    X(LOAD_UPVAL, 82, true, Upval)           /* -> captured value */               \
    X(STORE_UPVAL, 83, true, Upval)          /* value -> */                        \
    X(LOAD_DYN, 84, true, Name)              /* -> PRIVATE/PUBLIC value */         \
    X(STORE_DYN, 85, true, Name)             /* value -> */                        \
    X(DECL_DYN, 86, true, Name)              /* binds Str to Nil; Arg: kDeclPublic */ \
    X(REF_LOCAL, 87, true, Slot)             /* -> reference to the slot */        \
    X(REF_UPVAL, 88, true, Upval)            /* -> reference to the capture */     \
    X(REF_DYN, 89, true, Name)               /* value -> reference, or the value */ \
    X(CALL_SUPER, 90, true, Call)            /* Self args -> result */

enum class Opcode : uint8_t {
#define MORLAC_OPCODE_ENUM(NAME, NUMBER, NAMED, OPERANDS) NAME = NUMBER,
    MORLAC_OPCODES(MORLAC_OPCODE_ENUM)
#undef MORLAC_OPCODE_ENUM
};

inline constexpr int kOpcodeCount = 91;

// Notes on references (an argument written @name):
// - REF_LOCAL, REF_UPVAL and REF_DYN push the variable itself: the cell that
//   holds its value (a slot or PRIVATE/PUBLIC binding is boxed into one the
//   first time, as a block's capture boxes a slot; a capture already is
//   one). A callee's parameter slot then holds the cell, and every load and
//   store of that slot reads and writes the caller's variable.
// - REF_DYN follows LOAD_DYN of the same name and replaces the value it
//   pushed; without a binding of that name the value stays (passed by value).
// - The code generator emits them only as arguments of CALL_FUNC,
//   CALL_METHOD, CALL_NATIVE and EVAL_CODEBLOCK. A CALL_NATIVE one of whose
//   arguments is a reference has Arg kPassesReferences: the built-in reads
//   the variables' values and may assign through them (vm/args.h).
inline constexpr int64_t kPassesReferences = 1;

// CALL_SUPER, the call `_Super:Name(args)` in a method of class C: Str is
// "C:Name". It runs the method Name as found from C's parent (whatever class
// the receiver belongs to), on the receiver, which lies below the arguments
// as CALL_METHOD's does. The linker resolves the method once.

// DB_SELECT_AREA's Arg. kAreaSelect makes the area Str names current for
// good, as DBSELECTAREA does. The alias forms (alias->field, alias->(expr))
// run between kAreaEnter, which makes the area of Str current (or, when Str
// is empty, of the value it pops: a computed alias) and keeps the one it
// leaves, and kAreaLeave, which brings that one back.
inline constexpr int64_t kAreaSelect = 0;
inline constexpr int64_t kAreaEnter = 1;
inline constexpr int64_t kAreaLeave = 2;

// STORE_DYN's Arg: kStoreBareName for an assignment to a name the function
// does not declare (not M->name, nor a STATIC's storage): without a
// PRIVATE or PUBLIC binding of that name, it assigns the field of that name
// of the current area when it has one, as alias->field does, and binds the
// name otherwise. 0 binds the name alone.
inline constexpr int64_t kStoreBareName = 1;

// DECL_DYN's Arg: kDeclPrivate for PRIVATE, whose binding the declaring frame
// restores when it ends; kDeclPublic for PUBLIC, whose binding outlives it.
inline constexpr int64_t kDeclPrivate = 0;
inline constexpr int64_t kDeclPublic = 1;

namespace detail {
struct OpcodeRow {
    std::string_view name;
    bool named;
    Operands operands;
};
inline constexpr std::array<OpcodeRow, kOpcodeCount> kOpcodeTable = {{
#define MORLAC_OPCODE_ROW(NAME, NUMBER, NAMED, OPERANDS) {#NAME, NAMED, Operands::OPERANDS},
    MORLAC_OPCODES(MORLAC_OPCODE_ROW)
#undef MORLAC_OPCODE_ROW
}};
#define MORLAC_OPCODE_CHECK(NAME, NUMBER, NAMED, OPERANDS) \
    static_assert(kOpcodeTable[NUMBER].name == #NAME, "opcode list out of order");
MORLAC_OPCODES(MORLAC_OPCODE_CHECK)
#undef MORLAC_OPCODE_CHECK
}  // namespace detail

inline constexpr bool isOpcode(int64_t value) { return value >= 0 && value < kOpcodeCount; }

// The name from the fixed table; "UNKNOWN" for the unnamed numbers and for
// anything outside the instruction set.
inline constexpr std::string_view opcodeName(int64_t value) {
    if (!isOpcode(value) || !detail::kOpcodeTable[value].named) return "UNKNOWN";
    return detail::kOpcodeTable[value].name;
}
inline constexpr std::string_view opcodeName(Opcode op) { return opcodeName(int64_t(op)); }

// The enum spelling, also for the twelve unnamed numbers (listings and traces).
inline constexpr std::string_view opcodeSpelling(Opcode op) {
    return detail::kOpcodeTable[size_t(op)].name;
}

inline constexpr Operands opcodeOperands(Opcode op) { return detail::kOpcodeTable[size_t(op)].operands; }

}  // namespace morlac::compiler
