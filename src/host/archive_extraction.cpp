// Unpacking ZIP and TAR archives below a destination folder.
#include "host/archive_extraction.h"

#include <algorithm>

#include "host/file_io.h"

namespace morlac::host {

namespace {

using Outcome = ExtractionTarget::Outcome;

// One entry written whole: its size as the archive gives it counts against
// the limit before the file is made, and the file gets that size even when
// its data ends early in a hole (a sparse TAR entry), the holes staying
// holes.
Outcome writeEntry(ArchiveReader& reader, ExtractionTarget& target, const ArchiveEntryInfo& info,
                   const std::string& name, mode_t mode) {
    if (!target.fits(uint64_t(std::max<int64_t>(info.size, 0)))) return Outcome::Failed;
    ExtractionTarget::File file;
    const Outcome started = target.startFile(name, mode, file);
    if (started != Outcome::Done) return started;
    if (info.type == ArchiveEntryInfo::Link) {
        if (!target.write(file, info.linkTarget.data(), info.linkTarget.size())) return Outcome::Failed;
    } else {
        const char* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        for (;;) {
            const ArchiveReader::Data step = reader.readBlock(data, size, offset);
            if (step == ArchiveReader::Data::Damaged) return Outcome::Failed;
            if (step == ArchiveReader::Data::End) break;
            if (offset < 0 || !target.extend(file, uint64_t(offset)) || !target.write(file, data, size))
                return Outcome::Failed;
        }
        if (info.size > 0 && !target.extend(file, std::max(file.length(), uint64_t(info.size))))
            return Outcome::Failed;
    }
    return target.finish(file) ? Outcome::Done : Outcome::Failed;
}

}  // namespace

bool extractArchive(const std::string& archivePath, ArchiveKind kind, const std::string& folder) {
    auto reader = ArchiveReader::open(archivePath, kind);
    if (!reader) return false;
    ExtractionTarget target;
    if (!target.open(folder, true)) return false;
    ArchiveEntryInfo info;
    for (;;) {
        const ArchiveReader::Step step = reader->next(info);
        if (step == ArchiveReader::Step::End) return true;
        if (step == ArchiveReader::Step::Damaged) return false;
        auto name = sanitizeEntryName(info.name);
        if (!name) continue;  // NOTE: unsafe names are skipped without notice
        const bool folderEntry = info.type == ArchiveEntryInfo::Folder || info.name.ends_with("/");
        Outcome outcome;
        if (folderEntry) {
            outcome = target.makeFolder(*name);
        } else if (kind == ArchiveKind::Zip || info.type == ArchiveEntryInfo::File) {
            outcome = writeEntry(*reader, target, info, *name, kind == ArchiveKind::Zip ? 0644 : 0666);
        } else {
            outcome = target.makeParents(*name);
        }
        if (outcome == Outcome::Failed) return false;
    }
}

}  // namespace morlac::host
