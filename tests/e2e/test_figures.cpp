// The figures table's converter: Google Benchmark JSON in, the rows that
// bench/README.md promises out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

// Each JSON is one run of a program, as scripts/bench.sh's interleaved programs give several.
static std::string rowsOfRuns(const std::vector<std::string>& jsons)
{
    // Each run gets a file of its own instead of being merged into one JSON, because the converter
    // pairs benchmarks run by run.
    TempDir dir;
    std::vector<std::string> args = {sourceDir() + "/bench/tools/figures.py", "rows"};
    // The files are passed in vector order, so three runs end the command line with r0.json
    // r1.json r2.json.
    for (size_t i = 0; i < jsons.size(); i++) {
        std::string name = "r" + std::to_string(i) + ".json";
        dir.write(name, jsons[i]);
        args.push_back(dir.file(name));
    }
    std::string out, err;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a string. A failing converter is reported with its stderr, and the caller still compares
    // whatever reached stdout.
    EXPECT_EQ(runProgram("/usr/bin/python3", args, dir.path, &out, &err), 0) << err;
    return out;
}

static std::string rowsOf(const std::string& json)
{
    return rowsOfRuns({json});
}

// The fields are pasted in as raw JSON just before the closing brace, so they must be complete
// pairs with no trailing comma, and at least one of them. Times come out in us unless a label's
// unit or a byte rate takes over; aggregate entries are written out by hand because run_type is
// fixed here.
static std::string run(const std::string& fields)
{
    return "{\"run_type\": \"iteration\", \"iterations\": 10, \"cpu_time\": 1.0, \"time_unit\": \"us\", " + fields + "}";
}

TEST(FiguresRows, Table)
{
    // A row is four tab-separated columns: figure, goal, measured value and reference, with "-"
    // for an empty one. Measured times are shortened, as 12.34 to 12.3 us, and byte rates use
    // decimal megabytes, so 52400000 gives 52.4 MB/s.
    struct Case {
        const char* what;
        // Entries for inside the benchmarks array, joined by commas but without the brackets.
        std::string benchmarks;
        // The whole of stdout, so an extra row, such as one for BM_Pty, fails the case too.
        std::string rows;
    } cases[] = {
        {"no label: the name and the time per iteration",
         run(R"("name": "BM_Plain", "real_time": 12.34)"),
         "BM_Plain\t-\t12.3 us\t-\n"},
        {"a label without keys is the goal",
         run(R"("name": "BM_G", "real_time": 5, "label": "<= 10 us")"),
         "BM_G\t<= 10 us\t5 us\t-\n"},
        {"value and ref counters in the label's unit, other counters after",
         run(R"("name": "BM_Writes", "real_time": 99, "value": 16, "ref": 65536, "p99": 21.5,
                "label": "figure=write calls for 64 KB;goal=<= 20;unit=calls;ref=one per byte")"),
         "write calls for 64 KB\t<= 20\t16 calls (p99 21.5)\tone per byte: 65536 calls\n"},
        {"ref naming another benchmark takes its value, and that one has no row of its own",
         run(R"("name": "BM_Key", "real_time": 80, "label": "figure=key latency;goal=< 200 us;ref=BM_Pty")") + "," +
             run(R"("name": "BM_Pty", "real_time": 30.5, "label": "figure=bare pty round trip")"),
         "key latency\t< 200 us\t80 us\tbare pty round trip: 30.5 us\n"},
        {"repetitions: the median",
         run(R"("name": "BM_R/repeats:3", "run_name": "BM_R", "real_time": 9)") + "," +
             R"({"name": "BM_R_mean", "run_name": "BM_R", "run_type": "aggregate", "aggregate_name": "mean",
                 "iterations": 3, "real_time": 7, "cpu_time": 1, "time_unit": "ms"},
                {"name": "BM_R_median", "run_name": "BM_R", "run_type": "aggregate", "aggregate_name": "median",
                 "iterations": 3, "real_time": 6, "cpu_time": 1, "time_unit": "ms"})",
         "BM_R\t-\t6 ms\t-\n"},
        {"throughput from SetBytesProcessed",
         run(R"("name": "BM_T", "real_time": 1, "bytes_per_second": 52400000, "label": "goal=>= 50 MB/s")"),
         "BM_T\t>= 50 MB/s\t52.4 MB/s\t-\n"},
        {"an error is shown, not dropped",
         run(R"("name": "BM_E", "real_time": 0, "error_occurred": true, "error_message": "no pty")"),
         "BM_E\t-\tERROR: no pty\t-\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(rowsOf("{\"context\": {}, \"benchmarks\": [" + c.benchmarks + "]}"), c.rows) << c.what;
}

// Several runs of one program: each benchmark's row is its median run, and a
// row whose reference is another benchmark gets the ratio of the two run by
// run, its median and its lowest and highest.
TEST(FiguresRows, RunsOfOneProgram)
{
    // Both rates are in bytes per second. The extra text lands right after the door's number, so
    // it has to begin with a comma, and only BM_Door gets it.
    auto program = [](double door, double ref, const std::string& extra = "") {
        return "{\"context\": {}, \"benchmarks\": [" +
               run(R"("name": "BM_Door", "real_time": 1, "bytes_per_second": )" + std::to_string(door) + extra +
                   R"(, "label": "figure=door;goal=>= 4x;ref=BM_Ref")") +
               "," + run(R"("name": "BM_Ref", "real_time": 1, "bytes_per_second": )" + std::to_string(ref) +
                         R"(, "label": "figure=ref")") +
               "]}";
    };
    // The first case tells the median ratio from a ratio of medians: the doors' median is 500 and
    // the references' is 100, which would give 5x, but the runs' own ratios 4, 5 and 2 have the
    // median 4x.
    struct Case {
        const char* what;
        // One complete document per run. In the last case the first document lists BM_B first, yet
        // BM_A leads the rows because its family_index is lower.
        std::vector<std::string> runs;
        std::string rows;
    } cases[] = {
        {"medians of each side, ratios paired by run: 4x, 5x, 2x",
         {program(400e6, 100e6), program(500e6, 100e6), program(600e6, 300e6)},
         "door\t>= 4x\t500 MB/s (4x; runs 2x to 5x)\tref: 100 MB/s\n"},
        {"the median run's other counters come with it",
         {program(300e6, 100e6, R"(, "p99": 7)"), program(100e6, 100e6, R"(, "p99": 9)"),
          program(200e6, 100e6, R"(, "p99": 8)")},
         "door\t>= 4x\t200 MB/s (p99 8) (2x; runs 1x to 3x)\tref: 100 MB/s\n"},
        {"one run: no spread to show",
         {program(400e6, 100e6)},
         "door\t>= 4x\t400 MB/s\tref: 100 MB/s\n"},
        {"an error in any run is the row",
         {program(400e6, 100e6),
          "{\"context\": {}, \"benchmarks\": [" +
              run(R"("name": "BM_Door", "real_time": 0, "error_occurred": true, "error_message": "no console",
                     "label": "figure=door;goal=>= 4x;ref=BM_Ref")") +
              "," + run(R"("name": "BM_Ref", "real_time": 1, "bytes_per_second": 1e8, "label": "figure=ref")") + "]}",
          program(500e6, 100e6)},
         "door\t>= 4x\tERROR: no console\t-\n"},
        {"shuffled runs report in the order they ran; the rows keep the program's",
         {"{\"context\": {}, \"benchmarks\": [" + run(R"("name": "BM_B", "family_index": 1, "real_time": 2)") + "," +
              run(R"("name": "BM_A", "family_index": 0, "real_time": 1)") + "]}",
          "{\"context\": {}, \"benchmarks\": [" + run(R"("name": "BM_A", "family_index": 0, "real_time": 1)") + "," +
              run(R"("name": "BM_B", "family_index": 1, "real_time": 2)") + "]}"},
         "BM_A\t-\t1 us\t-\nBM_B\t-\t2 us\t-\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(rowsOfRuns(c.runs), c.rows) << c.what;
}
