// MML reading and writing against RapidJSON on the same tree written as JSON.
//
// The document (about 10 MiB) is a tree of nodes with short names and values
// (numbers, vectors, words, some quoted texts with spaces and escapes). The
// JSON form writes each node as an array: name, value, then the children, so
// both texts hold the same strings and shape.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

namespace {

// Both texts of one tree, with its node count so the MML and JSON parsers report the same
// nodes-per-second basis.
struct Texts {
    std::string mml, json;
    size_t nodes = 0;
};

// Escapes only quote, backslash, newline and tab, the special characters the generated values
// contain.
void json_string(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
}

// Built once on first use and kept, so generation stays outside every measurement; seed 42 gives
// the same texts each run.
const Texts& texts() {
    static Texts t = [] {
        _async_init();
        log_set_level(0);
        std::mt19937 rng(42);
        const char* names[] = {"sprite", "pos",     "color", "size",  "anim",
                               "frame",  "emitter", "speed", "title", "level"};
        auto value = [&]() -> std::string {
            switch (rng() % 5) {
                case 0: return std::to_string(rng() % 100000);
                case 1:
                    return std::to_string(rng() % 1000) + ".500000," +
                           std::to_string(rng() % 1000) + ".250000";
                case 2: return "255,128,0,255";
                case 3: return "a text with spaces";
                default: return "line\none \"quoted\"";
            }
        };
        MMLObject m;
        mml_empty(&m);
        Texts out;
        // Build a tree of groups of nodes three levels deep until ~10 MiB.
        // Appending walks the children, so link the groups directly.
        NodeIdx last = 0;
        // Generation stops once the tree's string store reaches 6 << 20 bytes.
        while (m.strings.size < 6u << 20) {
            NodeIdx g = mml_node(&m, "group", std::to_string(rng() % 1000).c_str());
            // The first group becomes the root's first child and each later one is chained from
            // the previous group, so no child list is walked.
            if (last)
                mml_get_nodeptr(&m, last)->next = g;
            else
                mml_get_nodeptr(&m, 0)->first_child = g;
            last = g;
            // Each group gets eight children with zero to three grandchildren each, so 9 to 33
            // nodes per group.
            for (int i = 0; i < 8; ++i) {
                NodeIdx n = mml_node(&m, names[rng() % 10], value().c_str());
                mml_append(&m, g, n);
                for (int j = 0, k = rng() % 4; j < k; ++j)
                    mml_append(&m, n, mml_node(&m, names[rng() % 10], value().c_str()));
            }
        }
        out.nodes = m.nodes.size;
        // The serialized text is copied into the std::string and the returned buffer released with
        // mem_free.
        char* s = mml_serialize(&m);
        out.mml = s;
        mem_free(s);
        // The same tree as JSON arrays, written with the same indentation.
        std::string& j = out.json;
        // Writes a node as an array of name and value, then each child on its own line indented
        // four spaces per depth, closing with ']' after the last child; a leaf at depth 2 reads as
        // eight spaces then ["pos", "12"].
        std::function<void(NodeIdx, int)> emit = [&](NodeIdx n, int depth) {
            j.append(4 * depth, ' ');
            j += '[';
            json_string(j, mml_get_name(&m, n));
            j += ", ";
            json_string(j, mml_getval_str(&m, n));
            for (NodeIdx c = mml_get_first_child(&m, n); c; c = mml_get_next(&m, c)) {
                j += ",\n";
                emit(c, depth + 1);
            }
            j += ']';
        };
        // Starting at node 0 puts the root itself in the JSON, as the outermost array.
        emit(0, 0);
        j += '\n';
        mml_free(&m);
        return out;
    }();
    return t;
}

void BM_MmlParse(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) {
        MMLObject m;
        // SkipWithError does not leave the loop, so the tree is still freed below.
        if (!mml_deserialize(&m, t.mml.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(m.nodes.size);
        mml_free(&m);
    }
    // Bytes count each parser's own text, whose sizes differ; the nodes/s counter uses the same
    // count for both and is the comparable figure.
    state.SetBytesProcessed(state.iterations() * (int64_t)t.mml.size());
    state.counters["nodes/s"] =
        benchmark::Counter((double)t.nodes * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MmlParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state) {
    const Texts& t = texts();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(t.json.c_str());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d.Size());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)t.json.size());
    state.counters["nodes/s"] =
        benchmark::Counter((double)t.nodes * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

template <bool indented>
void BM_MmlWrite(benchmark::State& state) {
    const Texts& t = texts();
    MMLObject m;
    // The tree is parsed once outside the timed loop; only serializing is measured, and bytes
    // keeps the last output length.
    mml_deserialize(&m, t.mml.c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        char* s = indented ? mml_serialize(&m) : mml_serialize_compact(&m);
        bytes = strlen(s);
        mem_free(s);
    }
    mml_free(&m);
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_MmlWrite<true>)->Name("BM_MmlWriteIndented")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmlWrite<false>)->Name("BM_MmlWriteCompact")->Unit(benchmark::kMillisecond);

template <bool indented>
void BM_RapidJsonWrite(benchmark::State& state) {
    const Texts& t = texts();
    rapidjson::Document d;
    d.Parse(t.json.c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer each iteration, so its growth is part of the measured cost.
        rapidjson::StringBuffer buf;
        if (indented) {
            rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
            d.Accept(w);
        } else {
            rapidjson::Writer<rapidjson::StringBuffer> w(buf);
            d.Accept(w);
        }
        bytes = buf.GetSize();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_RapidJsonWrite<true>)->Name("BM_RapidJsonWritePretty")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWrite<false>)
    ->Name("BM_RapidJsonWriteCompact")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
