// The machine's library entry: a run on memory, its machine its own.
#include "kelm/vm.h"

#include "kelmvm/machine.h"
#include "reader/reader.h"

#include <new>

using namespace kelm;

// Loads a program image from memory and runs it on a machine local to the call, gathering output,
// trace, message and step count in one result. The statuses must match because vmrun's is passed
// on unconverted.
static_assert(kelm::machine_halt == VmOk && kelm::machine_file == VmFile &&
                  kelm::machine_fault == VmFault && kelm::machine_limit == VmLimit &&
                  kelm::machine_memory == VmMemory,
              "the library's statuses are the machine's");

kelm::MachineResult kelm::runmachine(const MachineRequest &q) {
    MachineResult r;
    try {
        Input in;
        in.fn = q.name;
        in.isobj = q.object;
        in.raw.assign(q.image.begin(), q.image.end());
        uint16_t start = 0;
        if (!vmimage(&in, &start, &r.message)) {
            r.status = VmFile;
            return r;
        }
        // For an object the start stays as vmimage left it; otherwise the request's replaces it.
        if (!q.object) start = q.start;
        Cpu m;
        Bufio io;
        io.in = q.input;
        r.status = vmrun(&m, codeof(in), in.codelen, start, q.limit, q.trace, &io);
        r.output = std::move(io.out);
        r.trace = std::move(io.tr);
        r.message = m.msg;
        r.steps = m.steps;
    } catch (const std::bad_alloc &) {
        // Drops whatever was filled in before the allocation failed.
        r = MachineResult();
        r.status = VmMemory;
        r.message = "out of memory";
    }
    return r;
}
