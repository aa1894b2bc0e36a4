/*
 * Serves lines from a file descriptor through one 64 KiB buffer. Bytes from position up to filled
 * are unread; Fill reads a new block only when none are left, and AtEnd and ReadLine both go
 * through it. Open must succeed before reading, and a caller loops on AtEnd, since ReadLine at the
 * end just gives an empty line.
 */
#include "import/TextFileReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char CtrlZ = 26;
constexpr std::size_t BlockSize = 1 << 16;

bool EndsLine(char byte)
{
    return byte == CarriageReturn || byte == LineFeed || byte == CtrlZ;
}

}  // namespace

TextFileReader::~TextFileReader()
{
    Close();
}

bool TextFileReader::Open(const std::string& name)
{
    Close();
    if (name.empty())
        return false;
    // Non-blocking, so that a named pipe cannot hang the open; only regular
    // files are read, since a folder or a device is no table.
    const int opened = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return false;
    struct stat status {};
    if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(opened);
        return false;
    }
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    descriptor = opened;
    ended = false;
    buffer.resize(BlockSize);
    position = filled = 0;
    return true;
}

bool TextFileReader::Rewind()
{
    if (descriptor < 0 || ::lseek(descriptor, 0, SEEK_SET) != 0)
        return false;
    // Clearing ended lets Fill read again after the end, and dropping the buffered bytes keeps
    // those of the old offset out of the new reading.
    ended = false;
    position = filled = 0;
    return true;
}

void TextFileReader::Close()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
    ended = true;
    position = filled = 0;
}

// A new block overwrites the buffer from its start, so callers copy what they need before asking
// for more.
bool TextFileReader::Fill()
{
    if (position < filled)
        return true;
    while (!ended) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            position = 0;
            filled = static_cast<std::size_t>(count);
            return true;
        }
        // A read interrupted by a signal is tried again, not taken for the end.
        if (count < 0 && errno == EINTR)
            continue;
        ended = true;
    }
    return false;
}

bool TextFileReader::AtEnd()
{
    return !Fill() || buffer[position] == CtrlZ;
}

void TextFileReader::ReadLine(std::string& line)
{
    line.clear();
    // A line that runs past the buffered block is gathered over several passes.
    while (Fill()) {
        const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(position);
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(filled);
        const auto stop = std::find_if(begin, end, EndsLine);
        line.append(begin, stop);
        position = static_cast<std::size_t>(stop - buffer.begin());
        if (stop != end)
            break;
    }
    if (!Fill())
        return;
    const char byte = buffer[position];
    // The Ctrl-Z is left unread, so AtEnd keeps answering true and later calls give empty lines.
    if (byte == CtrlZ)
        return;
    ++position;
    // The CR may be the last byte of a block: Fill then loads the next one, so an LF opening it
    // still belongs to the same line end and does not make an empty line.
    if (byte == CarriageReturn && Fill() && buffer[position] == LineFeed)
        ++position;
}
