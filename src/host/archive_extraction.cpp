// Unpacking ZIP and TAR archives below a destination folder.
#include "host/archive_extraction.h"

#include <vector>

#include "host/file_io.h"

namespace morlac::host {

namespace {

using Outcome = ExtractionTarget::Outcome;

Outcome writeEntry(ArchiveReader& reader, ExtractionTarget& target, const ArchiveEntryInfo& info,
                   const std::string& name, mode_t mode) {
    ExtractionTarget::File file;
    const Outcome started = target.startFile(name, mode, file);
    if (started != Outcome::Done) return started;
    if (info.type == ArchiveEntryInfo::Link) {
        if (!target.write(file, info.linkTarget.data(), info.linkTarget.size())) return Outcome::Failed;
    } else {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = reader.read(buffer.data(), buffer.size());
            if (n < 0) return Outcome::Failed;
            if (n == 0) break;
            if (!target.write(file, buffer.data(), size_t(n))) return Outcome::Failed;
        }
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
