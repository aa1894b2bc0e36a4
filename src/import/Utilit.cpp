#include "import/Utilit.h"

FieldTable& Fields()
{
    static FieldTable table;
    return table;
}

bool SplitLine(const std::string& line, std::string_view separator, int& count, FieldTable& fields)
{
    count = 0;
    // Every field ends at a separator or at the end of the line, so a final
    // separator closes the last field and adds no empty one.
    std::size_t start = 0;
    while (start < line.size()) {
        if (count == MaxFields) {
            count = MaxFields + 1;
            return false;
        }
        std::size_t end = separator.empty() ? std::string::npos : line.find(separator, start);
        if (end == std::string::npos)
            end = line.size();
        fields[++count].assign(line, start, end - start);
        start = end + separator.size();
    }
    return true;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name,
               std::string& extension)
{
    directory.clear();
    name.clear();
    extension.clear();
    if (path.size() <= 3)
        return;

    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
    } else {
        // A file at the root keeps "/" as its folder, so that the folder can
        // still be made the current directory.
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }

    // The dot is searched in the name only, and never in its last character.
    if (name.size() >= 2) {
        const std::size_t dot = name.rfind('.', name.size() - 2);
        if (dot != std::string::npos)
            extension = name.substr(dot);
    }
}
