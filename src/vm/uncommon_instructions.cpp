// Instructions the compiler never emits but bytecode written elsewhere may
// hold, and CALL_SUPER, which programs run seldom: run out of line, so the
// run loop keeps only what programs run often.
#include "vm/process_state.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace morlac::vm {

using compiler::Opcode;

// Runs one instruction and returns its status: empty to go on, an error to fail. Operands come off
// the stack last pushed first. pop on an empty stack gives an empty Value, so the cases test the
// kinds of their operands, not the stack's depth; push fails once the stack is full.
support::Status Machine::execUncommon(const compiler::Instruction& in) {
    switch (in.op) {
    case Opcode::STORE_SELF:
        frames_.back().self = pop();
        return {};
    case Opcode::SWAP:
        // With fewer than two values, the lower index would fall before the start of the stack, so
        // the stack is left as it is.
        if (stackTop_ >= 2) std::swap(stack_[stackTop_ - 1], stack_[stackTop_ - 2]);
        return {};
    case Opcode::ARRAY_LEN: {
        Value v = pop();
        // An array counts its elements and a string its bytes, not its characters; any other kind
        // gives 0.
        double length = v.isArray() ? double(v.asArray().size())
                        : v.isString() ? double(v.stringView().size())
                                       : 0;
        return push(Value::number(length));
    }

    // Work areas: through the engine, quiet without one.
    case Opcode::DB_SEEK:
        if (DBEngine* engine = dbEngine()) {
            Value key = pop();
            // The key is taken off the stack even when it is no string. The outcome of the seek is
            // dropped, so a failed one does not end the run.
            if (key.isString()) (void)engine->seek(key.stringView());
        }
        return {};
    case Opcode::DB_SKIP:
        if (DBEngine* engine = dbEngine()) (void)engine->skip(runtime::saturateInt64(runtime::toFloat(pop())));
        return {};
    case Opcode::DB_GO_TOP:
        if (DBEngine* engine = dbEngine()) (void)engine->goTop();
        return {};
    case Opcode::DB_GO_BOTTOM:
        if (DBEngine* engine = dbEngine()) (void)engine->goBottom();
        return {};
    case Opcode::DB_EOF: {
        DBEngine* engine = dbEngine();
        // Without an engine both ends are reported as reached, so a loop that runs until end of
        // file stops at once.
        return push(Value::logical(engine ? engine->eof() : true));
    }
    case Opcode::DB_BOF: {
        DBEngine* engine = dbEngine();
        return push(Value::logical(engine ? engine->bof() : true));
    }
    case Opcode::DB_REC_LOCK:
        if (DBEngine* engine = dbEngine()) (void)engine->recLock();
        return {};
    case Opcode::DB_MS_UNLOCK:
        if (DBEngine* engine = dbEngine()) (void)engine->msUnlock();
        return {};

    // Framework records: plain objects, keys upper case like every property.
    case Opcode::MVC_NEW_MODEL: {
        Value name = pop();
        if (!name.isString()) return {};
        Value model = runtime::newObject("FWFormModel");
        model.asObject().setProp("NAME", std::move(name));
        return push(std::move(model));
    }
    case Opcode::MVC_NEW_VIEW:
    case Opcode::MVC_NEW_BROWSE: {
        Value name = pop();
        // The name was pushed last, so the model lies beneath it.
        Value model = pop();
        if (!name.isString()) return {};
        Value record = runtime::newObject(in.op == Opcode::MVC_NEW_VIEW ? "FWFormView" : "FWFormBrowse");
        record.asObject().setProp("NAME", std::move(name));
        record.asObject().setProp("MODEL", std::move(model));
        return push(std::move(record));
    }
    case Opcode::MVC_ADD_FIELD:
    case Opcode::MVC_ADD_COMPONENT:
    case Opcode::MVC_ADD_COLUMN:
        pop();
        return {};
    case Opcode::MVC_SET_PROPERTY: {
        Value v = pop();
        Value key = pop();
        Value object = pop();
        // The kind checks come first, so setProp runs only on an object with a string key, and
        // otherwise nothing is stored. A refusal by setProp is raised as the member limit error.
        if (object.isObject() && key.isString() && !object.asObject().setProp(key.stringView(), std::move(v)))
            return raiseError(std::string(runtime::ObjectData::kTooManyMembers));
        return {};
    }
    case Opcode::MVC_GET_PROPERTY: {
        Value key = pop();
        Value object = pop();
        if (!object.isObject() || !key.isString()) return {};
        Value found;
        object.asObject().readProp(key.stringView(), found);
        return push(std::move(found));
    }
    // _Super:Name(args) (calls.cpp): the frame it makes runs in the loop.
    case Opcode::CALL_SUPER: {
        const CallFrame& frame = frames_.back();
        // The links run parallel to the code, so the distance from the code's start is the index:
        // the third instruction uses links[2]. The instruction must therefore be the one inside
        // the frame's code, never a copy.
        return callParentMethod(in, frame.links[&in - frame.code]);
    }
    case Opcode::MVC_VALIDATE:
        return push(Value::logical(true));
    case Opcode::MVC_SHOW:
        consoleWriter().write("[MVC] Show called\n");
        return {};
    default:
        return support::Error("unknown opcode: " + std::string(compiler::opcodeName(in.op)));
    }
}

}  // namespace morlac::vm
