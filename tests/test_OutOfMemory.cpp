// Running out of memory, made to happen: this executable replaces the
// global operator new so that a test can make every allocation above a
// size fail, as it does when memory runs out while a large table loads.

#include "batch/BatchDriver.h"
#include "carto/util_carto.h"
#include "driver/ScopedReplacement.h"
#include "import/ImportState.h"
#include "import/child_ouvrefic.h"
#include "model/Study.h"
#include "platform/NumberText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> largestAllocation{std::numeric_limits<std::size_t>::max()};

/** Makes every allocation larger than the given size fail for as long as it lives. */
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t largest) { largestAllocation = largest; }
    ~AllocationLimit() { largestAllocation = std::numeric_limits<std::size_t>::max(); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace

namespace {

void* Allocate(std::size_t size)
{
    if (size > largestAllocation)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

// Arrays too, since a sanitizer's own operator new[] would not call ours.
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr std::size_t OneMegabyte = 1 << 20;

/** A table of one column and the given number of rows, each a short number. */
std::string TableOfRows(int rows)
{
    std::string table = "P\r\n";
    for (int row = 1; row <= rows; ++row)
        table += std::to_string(row % 1000) + "\r\n";
    return table;
}

/** A loading window on pickers of its own, in a folder of its own. */
class LoadingOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        ResetImportState();
        std::filesystem::current_path(folder.path().toStdString());
        for (auto& picker : pickers) {
            picker = std::make_unique<QComboBox>();
            picker->setEditable(true);
            picker->hide();
        }
        window = std::make_unique<Touvrefic>(
            ColumnPickers{pickers[0].get(), pickers[1].get(), pickers[2].get(), pickers[3].get()});
        window->FormActivate();
    }

    void TearDown() override
    {
        window.reset();
        std::filesystem::current_path(savedDirectory);
    }

    void Load(const std::string& bytes)
    {
        std::ofstream("table.txt", std::ios::binary) << bytes;
        {
            const ScopedFileChooser chooser(
                [this](const std::string&) { return folder.filePath("table.txt").toStdString(); });
            window->Button2Click();
        }
        window->Button1Click();
    }

    QString Text(const char* edit) const { return window->findChild<QLineEdit*>(edit)->text(); }

    QTemporaryDir folder;
    std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::vector<std::string> messages;
    ScopedErrorReporter reporter{[this](const std::string& m) { messages.push_back(m); }};
    std::unique_ptr<QComboBox> pickers[4];
    std::unique_ptr<Touvrefic> window;
};

TEST_F(LoadingOutOfMemory, ALoadLeavesTheWindowAsItWas)
{
    Load("P\r\n1\r\n2\r\n");
    const std::string table = TableOfRows(500000);
    {
        const AllocationLimit limit(OneMegabyte);
        Load(table);
    }

    EXPECT_EQ(messages, std::vector<std::string>{"Mémoire insuffisante."});
    EXPECT_EQ(Text("Edit3"), "1");
    EXPECT_EQ(Text("Edit5"), "2");
    EXPECT_EQ(TheImportState().NbRows, 2);
}

TEST_F(LoadingOutOfMemory, AConfirmationLeavesTheStudyAsItWas)
{
    Load(TableOfRows(500000));
    ASSERT_TRUE(messages.empty());
    {
        const AllocationLimit limit(OneMegabyte);
        window->Button3Click();
    }

    EXPECT_EQ(messages, std::vector<std::string>{"Mémoire insuffisante."});
    const Study& study = TheStudy();
    EXPECT_EQ(study.UnitCount, 0);
    EXPECT_EQ(study.Data.RowCount(), 0);
    EXPECT_FALSE(study.ColorsMade);
    EXPECT_EQ(pickers[0]->count(), 0);
    EXPECT_TRUE(pickers[0]->isHidden());
    ASSERT_FALSE(window->findChild<QPushButton*>("Button3")->isHidden()) << "the window stays open";

    window->Button3Click();  // with memory enough, the same table is taken
    EXPECT_EQ(TheStudy().UnitCount, 500000);
}

TEST(BatchOutOfMemory, FailsWithTheMessage)
{
    ResetStudy();
    InitCartoModule();
    ResetImportState();
    TheNumberFormat().DecimalSeparator = '.';
    QTemporaryDir folder;
    const QString path = folder.filePath("table.txt");
    std::ofstream(path.toStdString(), std::ios::binary) << TableOfRows(500000);
    std::ostringstream out, err;

    int status = 0;
    {
        const AllocationLimit limit(OneMegabyte);
        status = RunBatch({"gravicarte-batch", "--x", "P", "--y", "P", path}, out, err);
    }

    EXPECT_EQ(status, BatchFailed);
    EXPECT_EQ(err.str(), "Mémoire insuffisante.\n");
}

}  // namespace
