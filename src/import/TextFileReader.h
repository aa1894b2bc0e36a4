#pragma once

#include <string>
#include <vector>

/**
 * Reads a text file line by line, in large blocks. A line ends at CR, CR LF
 * or a lone LF; the file ends at its physical end or before a Ctrl-Z byte. A
 * read error ends the reading as the end of the file does.
 */
class TextFileReader {
public:
    TextFileReader() = default;
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;
    ~TextFileReader();

    /**
     * Opens the named regular file, relative to the current directory.
     * Returns false when it cannot be opened: no such file, no access, a
     * folder or another kind of non-regular file, an empty name.
     */
    bool Open(const std::string& name);

    /** Returns true at the end of the file or when the next byte is a Ctrl-Z. */
    bool AtEnd();

    /** Reads the next line into line, without its line end, and skips that line end. */
    void ReadLine(std::string& line);

    /** Goes back to the start of the file, to read it once more; false when it cannot. */
    bool Rewind();

    void Close();

private:
    /** Makes at least one unread byte available; false at the end or on an error. */
    bool Fill();

    int descriptor = -1;
    bool ended = true;
    std::vector<char> buffer;
    std::size_t position = 0;
    std::size_t filled = 0;
};
