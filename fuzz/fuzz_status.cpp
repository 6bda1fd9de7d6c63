// The status decoding, for any bytes a status run may print. Besides not failing, the answer must
// not depend on what comes before the last non-empty line, nor on empty lines after it.
#include "FuzzCheck.h"
#include "setup/Status.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool same(const std::optional<Status>& a, const std::optional<Status>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->ready == b->ready && a->stale == b->stale && a->needs_disc == b->needs_disc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is "earlier output" NUL "last output": the earlier part is any bytes, invalid
    // UTF-8 included, and must never change the answer when the last part has a line of its own.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray earlier = split < 0 ? QByteArray() : input.left(split);
    const QByteArray last = split < 0 ? input : input.mid(split + 1);

    const std::optional<Status> alone = Status::fromOutput(last);
    check(same(alone, Status::fromOutput(last + "\n\n")));
    const bool lastHasLine =
        last.contains('\n') ? !last.split('\n').join().isEmpty() : !last.isEmpty();
    if (lastHasLine) check(same(alone, Status::fromOutput(earlier + '\n' + last)));
    return 0;
}
