// The passes' XPath queries over a 60 kB chat-list tree: our tree (pugixml, nodes renamed
// to their class) against python3-lxml on the same tree and queries, measured in the same
// run. Prints times per iteration and the ratios; the target is a ratio of queries of at
// most 0.5 with the same matches. Exit status 0 when the target is met, 1 when not.
//   build-bench/bench/device_xpath_bench [ITERATIONS]
#include "bench_report.h"
#include "device/ui_tree.h"
#include "device_chat_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const std::vector<std::string> queries = {
    R"(//*[@resource-id="com.tencent.mm:id/o_u"])",
    R"(//*[@resource-id="com.tencent.mm:id/bkl"])",
    R"(//*[@resource-id="com.tencent.mm:id/cob"]/android.widget.LinearLayout[1])",
    R"(//*[@text="通讯录"])",
    R"(//*[@text="接受"])",
    R"(//*[@text="完成"])",
    R"(//*[@text="发现"])",
    R"(//*[@text="赞"])",
    R"(//*[@content-desc="更多功能按钮，已折叠"])",
    R"(//*[@text="相册"])",
    R"(//*[@resource-id="com.tencent.mm:id/jdh"])",
    R"(//*[@content-desc="搜索"])",
    R"(//android.widget.ListView/android.widget.LinearLayout[3]/android.widget.LinearLayout[1]/android.widget.RelativeLayout[1])",
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
    std::string xml = bench::make_chat_list(60 * 1024);
    std::string path = "/tmp/tolvane_bench_chat_list.xml";
    std::ofstream(path, std::ios::binary) << xml;

    std::vector<pugi::xpath_query> compiled;
    for (const auto& q : queries)
        compiled.push_back(compile_xpath(XPath(q)));
    std::vector<double> parse_times, query_times;
    std::size_t found = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) {
            UiTree tree = UiTree::parse(xml);
            found += tree.root() ? 1 : 0;
        }
        parse_times.push_back(seconds_since(start) / iterations);
        UiTree tree = UiTree::parse(xml);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            for (const auto& q : compiled)
                found += tree.select(q).size();
        query_times.push_back(seconds_since(start) / iterations);
    }
    double our_parse = median(parse_times), our_queries = median(query_times);

    std::string command
        = "/usr/bin/python3 " TOLVANE_BENCH_DIR "/device_xpath_lxml.py " + path + " " + std::to_string(iterations);
    for (const auto& q : queries)
        command += " '" + q + "'";
    FILE* peer = ::popen(command.c_str(), "r");
    double lxml_parse = 0, lxml_queries = 0, lxml_plain_parse = 0;
    std::size_t lxml_found = 0;
    if (!peer
        || std::fscanf(peer, "%lf %lf %zu %lf", &lxml_parse, &lxml_queries, &lxml_found, &lxml_plain_parse) != 4) {
        std::fprintf(stderr, "python3-lxml did not answer\n");
        return 1;
    }
    ::pclose(peer);

    UiTree tree = UiTree::parse(xml);
    std::size_t our_found = 0;
    for (const auto& q : compiled)
        our_found += tree.select(q).size();
    std::printf("tree: %zu bytes, %zu queries, %d iterations; matches of all queries: ours %zu, lxml %zu%s\n",
        xml.size(), queries.size(), iterations, our_found, lxml_found, our_found == lxml_found ? "" : "  (DIFFER)");
    (void)found;
    std::printf("%-28s %12s %12s %8s\n", "per iteration", "ours", "lxml", "ratio");
    std::printf("%-28s %10.1f us %10.1f us %8.2f\n", "queries on a parsed tree", our_queries * 1e6, lxml_queries * 1e6,
        our_queries / lxml_queries);
    std::printf("%-28s %10.1f us %10.1f us %8.2f\n", "parse (and rename)", our_parse * 1e6, lxml_parse * 1e6,
        our_parse / lxml_parse);
    std::printf("%-28s %10.1f us %10.1f us %8.2f\n", "parse (lxml: no renaming)", our_parse * 1e6,
        lxml_plain_parse * 1e6, our_parse / lxml_plain_parse);
    std::printf("%-28s %10.1f us %10.1f us %8.2f\n", "parse + queries", (our_parse + our_queries) * 1e6,
        (lxml_parse + lxml_queries) * 1e6, (our_parse + our_queries) / (lxml_parse + lxml_queries));
    using tolvane::bench::target;
    const bool faster = target(our_queries / lxml_queries <= 0.5, "XPath queries vs lxml: ratio at most 0.5");
    const bool same = target(our_found == lxml_found, "XPath queries vs lxml: the same matches");
    return faster && same ? 0 : 1;
}
