// Stops and input failures of the control file and the session files: each
// ends the run with its message and leaves exactly the report written before,
// whatever the number of threads that read the session files ahead.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nexal {
namespace {

using test::runInFolder;
using test::TempDir;
using test::writeFile;

const char* const kPoints =
    "PA          4157222.543   664789.307  4774952.099  0\n"
    "PB          4156545.811   667003.120  4775000.000  0\n";
const char* const kCoordinates =
    "PA          4157222.5452   664789.3061  4774952.0978\n"
    "PB          4156545.8117   667003.1195  4775000.0004\n";

// The end of a report whose second session fails on its covariance file:
// the first session's last point, then the second session's head.
const std::string kSecondSessionHead =
    " PB           4156545.8117  0.00100   667003.1195  0.00100  4775000.0004  0.00100\n"
    "\n"
    " =====================\n"
    " SESSION-NR.       2\n"
    " =====================\n"
    " " + std::string(79, '-') + "\n"
    " PKT.BEOB.    X-KOORDINATE   GEN_X   Y-KOORDINATE  GEN_Y    Z-KOORDINATE  GEN_Z\n"
    " " + std::string(79, '-') + "\n";

std::string identityCovariance(int n, double diagonal = 1e-6) {
    std::string text = "1.0\n";
    for (int i = 0; i < 3 * n; ++i) {
        for (int j = 0; j < 3 * n; ++j) text += (i == j ? std::to_string(diagonal) : "0") + " ";
        text += "\n";
    }
    return text;
}

std::string lastLines(const std::string& text, int count) {
    std::size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n') --pos;
    for (int i = 0; i < count && pos != std::string::npos; ++i) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos + 1);
}

struct Case {
    const char* name;
    std::string control;
    std::map<std::string, std::string> files;
    RunResult result;
    std::string message;      // exact stop message, or a part of the failure text
    std::string reportTail;   // the report's last lines
};

TEST(InputStops, EachEndsTheRunWithItsMessageAndTheReportWrittenBefore) {
    const std::string twoPoints = std::string("2 1\n") + kPoints;
    const std::string twoSessions =
        std::string("2 2\n") + kPoints + "2 1 1.0\nA.KOO\nA.KOV\n2 1 1.0\nB.KOO\nB.KOV\n";
    const Case cases[] = {
        {"session of 51 points stops after its type line",
         twoPoints + "51 1 1.0\nA.KOO\nA.KOV\n", {}, RunResult::Stopped,
         "ANZAHL DER PUNKTE PRO SESSION ERH\x99HEN",
         " ANZAHL DER PUNKTE   =      51\n GENAUIGKEITSFAKTOR  =   1.000000\n"
         " SESSION-TYP         =       1 ABS\n"},
        {"session type 3 stops after the factor line", twoPoints + "2 3 1.5\nA.KOO\nA.KOV\n", {},
         RunResult::Stopped, "FALSCHER SESSIONTYP",
         " ANZAHL DER PUNKTE   =       2\n GENAUIGKEITSFAKTOR  =   1.500000\n"},
        {"negative point count of a session", twoPoints + "-2 1 1.0\nA.KOO\nA.KOV\n", {},
         RunResult::Stopped, "NUMBER OF POINTS OF SESSION 1 IS NEGATIVE: -2 (NET.EIN, line 4)",
         " SESSION-TYP         =       1 ABS\n"},
        {"point line with three values", "1 0\nPA          4157222.543   664789.307  4774952.099\n",
         {}, RunResult::InputFailed, "NET.EIN, line 2",
         " PUNKT-NAME          X              Y               Z      DATUMSPUNKT(1=JA,0=NEIN)\n"
         " ======================================================================================\n"},
        {"session point matching no network point", twoPoints + "2 1 1.0\nA.KOO\nA.KOV\n",
         {{"A.KOO", "PA          4157222.5452   664789.3061  4774952.0978\n"
                    "pb          4156545.8117   667003.1195  4775000.0004\n"},
          {"A.KOV", identityCovariance(2)}},
         RunResult::Stopped, "Programmstop",
         " PA           4157222.5452  0.00100   664789.3061  0.00100  4774952.0978  0.00100\n"
         " FALSCHER PKT. SESSION       1 pb         \n"},
        {"zero variance at a non-reference point of a relative session",
         twoPoints + "2 2 1.0\nA.KOO\nA.KOV\n",
         {{"A.KOO", kCoordinates}, {"A.KOV", identityCovariance(2, 0.0)}}, RunResult::Stopped, "",
         "HAUPTDIAGONAL-ELEMENT I KOVARIANZMATRIX IST BEIM     1 -TEN PUNKT IM X-WERT NEGATIV\n"
         " 0\n"},
        {"covariance file ends early", twoPoints + "2 1 1.0\nA.KOO\nA.KOV\n",
         {{"A.KOO", kCoordinates}, {"A.KOV", "1.0\n1 0 0\n"}}, RunResult::InputFailed, "A.KOV",
         " -------------------------------------------------------------------------------\n"},
        {"text where a coordinate belongs", twoPoints + "2 1 1.0\nA.KOO\nA.KOV\n",
         {{"A.KOO", "PA          4157222.5452   664789.3061  x4774952\n"}, {"A.KOV", identityCovariance(2)}},
         RunResult::InputFailed, "x4774952",
         " -------------------------------------------------------------------------------\n"},
        {"both session files missing: the covariance file fails first",
         twoPoints + "2 1 1.0\nA.KOO\nA.KOV\n", {}, RunResult::InputFailed, "A.KOV",
         " -------------------------------------------------------------------------------\n"},
        // Two sessions: a bad covariance file of the second session ends the
        // run only when its session is reached, after the first is documented
        // or has stopped (the order a reader that reads ahead must keep).
        {"a stop in the first session before the second's bad covariance file",
         twoSessions,
         {{"A.KOO", "PA          4157222.5452   664789.3061  4774952.0978\n"
                    "pb          4156545.8117   667003.1195  4775000.0004\n"},
          {"A.KOV", identityCovariance(2)},
          {"B.KOO", kCoordinates}},
         RunResult::Stopped, "Programmstop",
         " PA           4157222.5452  0.00100   664789.3061  0.00100  4774952.0978  0.00100\n"
         " FALSCHER PKT. SESSION       1 pb         \n"},
        {"a bad coordinate in the first session before the second's bad covariance file",
         twoSessions,
         {{"A.KOO", "PA          4157222.5452   664789.3061  x4774952\n"},
          {"A.KOV", identityCovariance(2)},
          {"B.KOO", kCoordinates},
          {"B.KOV", "1.0\n1 0 0\n"}},
         RunResult::InputFailed, "x4774952",
         " -------------------------------------------------------------------------------\n"},
        {"a bad second point line after the first point is documented",
         twoPoints + "2 1 1.0\nA.KOO\nA.KOV\n",
         {{"A.KOO", "PA          4157222.5452   664789.3061  4774952.0978\n"
                    "PB          4156545.8117   667003.1195  x4775000\n"},
          {"A.KOV", identityCovariance(2)}},
         RunResult::InputFailed, "A.KOO, line 2",
         " PA           4157222.5452  0.00100   664789.3061  0.00100  4774952.0978  0.00100\n"},
        {"the second session's covariance file fails after the first is documented",
         twoSessions,
         {{"A.KOO", kCoordinates},
          {"A.KOV", identityCovariance(2)},
          {"B.KOO", kCoordinates},
          {"B.KOV", "1.0\n1 0 0\n"}},
         RunResult::InputFailed, "B.KOV: the file ends at line 2", kSecondSessionHead},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            TempDir dir;
            writeFile(dir / "NET.EIN", c.control);
            for (const auto& [name, content] : c.files) writeFile(dir / name, content);
            RunOptions options;
            options.threads = threads;
            const auto run = runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
            EXPECT_EQ(run.outcome.result, c.result) << c.name << ": " << run.outcome.message;
            if (c.result == RunResult::Stopped)
                EXPECT_EQ(run.outcome.message, c.message) << c.name;
            else
                EXPECT_NE(run.outcome.message.find(c.message), std::string::npos)
                    << c.name << ": " << run.outcome.message;
            const int lines =
                static_cast<int>(std::count(c.reportTail.begin(), c.reportTail.end(), '\n'));
            EXPECT_EQ(lastLines(run.report, lines), c.reportTail) << c.name;
            EXPECT_EQ(run.report.rfind(
                          "           ***************************************************\n", 0),
                      0u)
                << c.name << ": every report begins with the banner";
        }
    }
}

} // namespace
} // namespace nexal
