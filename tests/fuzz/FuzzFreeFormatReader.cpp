// libFuzzer target: the free-format reader on random text.
//
// Input: one plan byte count, that many plan bytes, then the text. Each
// plan byte is one reading, as the control-file and session readers use
// them: values of mixed kinds (readValues), a run of numbers (readNumbers),
// a line of width 0, 11, 80 or 400 (readLine), a point line read as a line
// and then in free format from its column 12 on (readFromText), or a
// rewind. The text is read from memory or, for odd plan counts, from a file
// written into a scratch folder (FuzzScratch.h).
//
// A reading either succeeds or throws InputFailure, whose message names the
// file; nothing else may escape. A number read is always finite (the
// reader refuses NaN, infinities and values beyond the double range), and
// a line read always has exactly its width.
#include "FuzzScratch.h"
#include "textio/RunFailure.h"
#include "textio/FreeFormatReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nexal::FreeFormatReader;
using nexal::InputFailure;
using nexal::ReadItem;

constexpr const char* kName = "FUZZ.TXT";

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_free_format_reader: %s\n", what.c_str());
    std::abort();
}

void checkFinite(double value) {
    if (!std::isfinite(value)) fault("a number reading gave a value that is not finite");
}

void checkMessage(const InputFailure& failure, std::string_view name) {
    if (std::string_view(failure.what()).find(name) == std::string_view::npos)
        fault(std::string("an input failure does not name the file: ") + failure.what());
}

const std::string& scratchFile() {
    static const std::string path =
        (nexal::fuzz::makeScratchFolder("nexal-fuzz-reader") / kName).string();
    return path;
}

void runReading(FreeFormatReader& reader, std::uint8_t op) {
    switch (op % 5) {
    case 0: {
        // 1 to 4 items, the kinds from the remaining bits.
        const int count = (op / 5) % 4 + 1;
        int integers[4] = {};
        double numbers[4] = {};
        std::vector<ReadItem> items;
        for (int i = 0; i < count; ++i) {
            if ((op >> (i + 3)) & 1)
                items.push_back(nexal::integerItem(integers[i], "an integer"));
            else
                items.push_back(nexal::numberItem(numbers[i], "a number"));
        }
        reader.readValues(items);
        for (int i = 0; i < count; ++i)
            if (items[static_cast<std::size_t>(i)].kind == ReadItem::Kind::Number)
                checkFinite(numbers[i]);
        break;
    }
    case 1: {
        std::vector<double> row(static_cast<std::size_t>(op / 5 % 12 + 1));
        reader.readNumbers(row, "a row");
        for (const double value : row) checkFinite(value);
        break;
    }
    case 2: {
        static constexpr int kWidths[] = {0, 11, 80, 400};
        const int width = kWidths[(op / 5) % 4];
        if (reader.readLine(width, "a line").size() != static_cast<std::size_t>(width))
            fault("a line reading did not give its width");
        break;
    }
    case 3: {
        const std::string line = reader.readLine(80, "a point line");
        double x = 0, y = 0, z = 0;
        int flag = 0;
        try {
            FreeFormatReader::readFromText(std::string_view(line).substr(11),
                                           {nexal::numberItem(x, "X"), nexal::numberItem(y, "Y"),
                                            nexal::numberItem(z, "Z"),
                                            nexal::integerItem(flag, "the flag")},
                                           nexal::TextOrigin{reader.fileName(),
                                                             reader.lineNumber(), 12});
        } catch (const InputFailure& failure) {
            checkMessage(failure, reader.fileName());
            break;
        }
        checkFinite(x);
        checkFinite(y);
        checkFinite(z);
        break;
    }
    default: reader.rewind(); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t planLength = data[0] % 16;
    if (size < 1 + planLength) return 0;
    const std::uint8_t* plan = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + planLength),
                           size - 1 - planLength);

    FreeFormatReader reader = FreeFormatReader::fromText(text, kName);
    if (planLength % 2 == 1) {
        const std::string& path = scratchFile();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) fault("cannot write the scratch file");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        reader = FreeFormatReader(path);
    }
    for (std::size_t i = 0; i < planLength; ++i) {
        try {
            runReading(reader, plan[i]);
        } catch (const InputFailure& failure) {
            checkMessage(failure, reader.fileName());
        }
    }
    return 0;
}
