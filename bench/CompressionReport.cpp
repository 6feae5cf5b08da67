// Input bytes of the record stream, per record (little-endian):
//   Period:int32 VALUE:int32 namelen:uint8 name:namelen bytes Color:int32 Amount:float64
// This is a plain serialization of the generated rows, not the table's binary format.
#include "CompressionReport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "compression/zylCompress.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Appends the bytes of v as they lie in memory, so T must be trivially copyable. The copy goes
// through memcpy because the target offset follows names of varying length and need not be aligned
// for T.
template <typename T>
void Put(TBytes& out, T v) {
  size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));
}

// Writes field by field, so no struct padding enters the stream. A record takes 21 bytes plus its
// name of 12 to 20 characters, hence 33 to 41 bytes, and the whole stream 3.3 to 4.1 MB.
TBytes RecordStream() {
  TBenchData data = GenerateBenchData(100000);
  TBytes out;
  for (const TBenchRow& r : data.Rows) {
    Put(out, r.Period);
    Put(out, r.Value);
    // One byte is enough for the length as long as names stay below 256 characters.
    Put(out, static_cast<uint8_t>(r.Name.size()));
    out.insert(out.end(), r.Name.begin(), r.Name.end());
    Put(out, r.Color);
    Put(out, r.Amount);
  }
  return out;
}

// Sentences of common English words, drawn with a falling frequency.
TBytes EnglishText(size_t ABytes) {
  static const char* const kWords[] = {
      "the",      "of",       "and",      "to",       "a",          "in",         "is",
      "it",       "you",      "that",     "he",       "was",        "for",        "on",
      "are",      "with",     "as",       "his",      "they",       "be",         "at",
      "one",      "have",     "this",     "from",     "or",         "had",        "by",
      "word",     "but",      "what",     "some",     "we",         "can",        "out",
      "other",    "were",     "all",      "there",    "when",       "up",         "use",
      "your",     "how",      "said",     "an",       "each",       "she",        "which",
      "do",       "their",    "time",     "if",       "will",       "way",        "about",
      "many",     "then",     "them",     "write",    "would",      "like",       "so",
      "these",    "her",      "long",     "make",     "thing",      "see",        "him",
      "two",      "has",      "look",     "more",     "day",        "could",      "go",
      "come",     "did",      "number",   "sound",    "no",         "most",       "people",
      "my",       "over",     "know",     "water",    "than",       "call",       "first",
      "who",      "may",      "down",     "side",     "been",       "now",        "find",
      "table",    "record",   "memory",   "index",    "order",      "value",      "field",
      "search",   "range",    "filter",   "between",  "through",    "country",    "important",
      "children", "together", "mountain", "question", "government", "understand", "different"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  // A fixed seed yields the same text on each run; the offset of 1 gives it a different sequence
  // from the rows.
  std::mt19937_64 rnd(kBenchSeed + 1);
  TBytes out;
  // The loop tests the size before a word, so the last word and its punctuation can run past
  // ABytes. The spare 64 bytes take that up without a reallocation.
  out.reserve(ABytes + 64);
  bool capital = true;
  int inSentence = 0;
  while (out.size() < ABytes) {
    // Square of a uniform number: low ranks (frequent words) come up most.
    double u = static_cast<double>(rnd() >> 11) * 0x1.0p-53;
    // The number is below 1, so the index stays below kCount. A draw of 0.5 lands at a quarter of
    // the list, which means half of all words come from its first quarter.
    std::string w = kWords[static_cast<size_t>(u * u * kCount)];
    // Relies on each list entry starting with a lower-case ASCII letter.
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), w.begin(), w.end());
    ++inSentence;
    // A sentence has at least seven words and then ends with a chance of one in five, about eleven
    // words on average. The second test draws a number only from the seventh word on, so swapping
    // the two conditions would change the generated text.
    if (inSentence > 6 && rnd() % 5 == 0) {
      out.push_back(rnd() % 7 == 0 ? '?' : '.');
      out.push_back(rnd() % 6 == 0 ? '\n' : ' ');
      capital = true;
      inSentence = 0;
    } else {
      if (rnd() % 13 == 0) out.push_back(',');
      out.push_back(' ');
    }
  }
  // Cuts the overrun to the exact size, possibly in the middle of a word.
  out.resize(ABytes);
  return out;
}

struct TCodecResult {
  size_t Compressed = 0;
  TSample Pack, Unpack;
};

// Packs and unpacks in memory. Clearing the target is untimed setup, so each run starts with an
// empty stream, and the last run leaves its result behind: packed feeds the decompression, and
// unpacked is compared with the input.
TCodecResult RunLzh(const TBytes& AInput, int ARuns) {
  TCodecResult r;
  TMemoryStream source;
  source.WriteBuffer(AInput.data(), static_cast<int64_t>(AInput.size()));
  TMemoryStream packed;
  r.Pack = Measure(
      ARuns, [&] { packed.Clear(); }, [&] { CompressStream(source, packed); }, nullptr);
  r.Compressed = static_cast<size_t>(packed.Size());
  TMemoryStream unpacked;
  r.Unpack = Measure(
      ARuns, [&] { unpacked.Clear(); }, [&] { DecompressStream(packed, unpacked); }, nullptr);
  // The sizes are compared first, so that memcmp does not read beyond a shorter result.
  if (static_cast<size_t>(unpacked.Size()) != AInput.size() ||
      std::memcmp(unpacked.Memory(), AInput.data(), AInput.size()) != 0)
    throw std::runtime_error("LZH round trip differs");
  return r;
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

size_t FileSize(const std::string& path) {
  // Opening at the end makes the read position equal to the size. A file that cannot be opened
  // counts as 0 bytes.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

// Turns any non-zero status into an exception, which also makes it usable for commands that only
// test something.
void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The gzip program itself, file to file in a private temporary folder; the
// decompressed bytes are compared with the input once.
TCodecResult RunGzip(const TBytes& AInput, int ALevel, const std::string& ADir, int ARuns) {
  TCodecResult r;
  std::string in = ADir + "/input", gz = ADir + "/input.gz", back = ADir + "/back";
  WriteFile(in, AInput);
  std::string level = std::to_string(ALevel);
  // The redirection truncates the output file, so no setup is needed between runs. The time
  // includes starting the shell as well as gzip.
  r.Pack = Measure(ARuns, [&] { Shell("gzip -" + level + " -c " + in + " > " + gz); });
  r.Compressed = FileSize(gz);
  r.Unpack = Measure(ARuns, [&] { Shell("gzip -d -c " + gz + " > " + back); });
  // cmp -s prints nothing and exits non-zero on a difference, which Shell turns into an exception.
  Shell("cmp -s " + in + " " + back);
  return r;
}

void PrintLine(const char* input, const char* codec, size_t original, const TCodecResult& r) {
  // Both directions are rated by the original size, not the compressed one: 10 MB handled in 500
  // ms is 20 MB/s. The best rate comes from the shortest time, hence Min. ARuns must be at least 1
  // for the samples to have a median.
  double mb = static_cast<double>(original) / 1e6;
  std::printf("| %s | %s | %zu | %zu | %.3f | %.1f | %.1f | %.1f | %.1f |\n", input, codec,
              original, r.Compressed,
              static_cast<double>(r.Compressed) / static_cast<double>(original),
              mb / (r.Pack.Median() / 1e3), mb / (r.Pack.Min() / 1e3),
              mb / (r.Unpack.Median() / 1e3), mb / (r.Unpack.Min() / 1e3));
}

}  // namespace

void PrintCompressionReport(int ARuns) {
  // Has to be a writable array, since mkdtemp replaces the X characters in place; dir points into
  // it.
  char dirTemplate[] = "/tmp/zyl_bench_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) throw std::runtime_error("cannot make a temporary folder");
  // Deletes the folder on leaving the function, also when a failed command throws and the
  // exception is caught further up. It is set up right after the folder exists, before anything
  // can be written there.
  struct TCleanup {
    std::string dir;
    ~TCleanup() { std::system(("rm -rf " + dir).c_str()); }
  } cleanup{dir};

  std::printf(
      "\nCompression (MB/s of uncompressed bytes, median and best of %d runs; ratio = "
      "compressed/original;\n"
      "LZH is the bare container; gzip is the gzip program, file to file, process start "
      "included):\n\n",
      ARuns);
  std::printf(
      "| Input | Codec | bytes | compressed | ratio | pack MB/s | best | unpack MB/s | best |\n");
  std::printf("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
  // Both inputs are built once, before the first measurement, so the codecs get identical bytes
  // and generation is not timed.
  struct TInput {
    const char* name;
    TBytes bytes;
  } inputs[] = {{"100 000 records (simple binary form)", RecordStream()},
                {"10 MB English-like text", EnglishText(size_t{10} * 1000 * 1000)}};
  for (const TInput& in : inputs) {
    PrintLine(in.name, "LZH", in.bytes.size(), RunLzh(in.bytes, ARuns));
    PrintLine(in.name, "gzip -1", in.bytes.size(), RunGzip(in.bytes, 1, dir, ARuns));
    PrintLine(in.name, "gzip -6", in.bytes.size(), RunGzip(in.bytes, 6, dir, ARuns));
  }
  std::printf(
      "\nThe record input is a plain serialization of the generated rows (the table's binary\n"
      "stream format is not built yet).\n");
}
