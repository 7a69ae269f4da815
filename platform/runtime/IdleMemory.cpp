#include "runtime/IdleMemory.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <utility>

namespace rt {

namespace {

struct Walk {
    bool first = true; // the program itself is listed first
    std::size_t released = 0;
};

bool hasTextRelocations(const dl_phdr_info& object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object.dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Runs with the dynamic linker's list locked: no object is unloaded (and its
// addresses reused) while its segments are released.
int releaseObject(dl_phdr_info* object, std::size_t, void* data)
{
    auto& walk = *static_cast<Walk*>(data);
    const bool program = std::exchange(walk.first, false);
    // The kernel's own object (its calls into the kernel) and any object
    // without a file are left alone.
    if (!program && (!object->dlpi_name || object->dlpi_name[0] != '/'))
        return 0;
    if (hasTextRelocations(*object))
        return 0;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    std::uintptr_t relroStart = 0, relroEnd = 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object->dlpi_phdr[i];
        if (header.p_type == PT_GNU_RELRO) {
            relroStart = object->dlpi_addr + header.p_vaddr;
            relroEnd = relroStart + header.p_memsz;
        }
    }
    // The ranges are all found before any is released: the program headers
    // lie in the object's first segment, and a look at them after its release
    // maps that page and the fault's surroundings (64 KiB) back in.
    struct Range {
        std::uintptr_t start, end;
    };
    Range ranges[16];
    std::size_t count = 0;
    for (int i = 0; i < object->dlpi_phnum && count < std::size(ranges); ++i) {
        const ElfW(Phdr)& header = object->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W))
            continue;
        // Whole pages of the file's part only.
        std::uintptr_t start = object->dlpi_addr + header.p_vaddr;
        std::uintptr_t end = start + header.p_filesz;
        if (start < relroEnd && relroStart < end)
            continue;
        start = (start + page - 1) & ~(page - 1);
        end &= ~(page - 1);
        if (end > start)
            ranges[count++] = {start, end};
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (::madvise(reinterpret_cast<void*>(ranges[i].start), ranges[i].end - ranges[i].start, MADV_DONTNEED) == 0)
            walk.released += ranges[i].end - ranges[i].start;
    }
    return 0;
}

} // namespace

std::size_t releaseIdleMemory()
{
    malloc_trim(0);
    Walk walk;
    dl_iterate_phdr(&releaseObject, &walk);
    return walk.released;
}

} // namespace rt
