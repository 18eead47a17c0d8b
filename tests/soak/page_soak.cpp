// page_soak: the capture plug-in's module in a real browser engine for a
// long while. One page runner (QtWebKit) loads pages in a row, each
// embedding the plug-in, waiting for its "onload", recording once from a
// fast test microphone that plays a frame, checking the message and
// leaving for the next. Reported: the runner's resident memory after every
// so many pages, and once the last page has gone, what the module still
// holds by its own count (no instance is left, so nothing should be). A
// second runner loads the same pages without the plug-in, for what the
// engine itself grows by; a third measures what one more embedded element
// costs.
// The exit status is 0 when every page succeeded and the module holds
// nothing at the end.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page_harness.h"
#include "soak_frame.h"
#include "test_microphone.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Run {
  int status;
  std::vector<std::string> out;
  std::vector<std::string> err;
  double seconds;
};

// The runner on one page of tests/page/pages, with the module's folder as
// its plug-in folder; `limit` bounds the whole run.
Run run_page(const fs::path& work, const std::string& page_and_query, std::chrono::seconds limit) {
  const fs::path out = work / "stdout";
  const fs::path err = work / "stderr";
  const auto started = Clock::now();
  const int status = page_test::run_page_runner(
      SIRKO_AUDIO_PLUGINS,
      {"--timeout", std::to_string(limit.count()), "--module-counts",
       "file://" + page_test::page(page_and_query)},
      work / "module.log", out.string(), err.string(), limit + std::chrono::seconds(30));
  return {status, page_test::lines_of(read_text(out)), page_test::lines_of(read_text(err)),
          std::chrono::duration<double>(Clock::now() - started).count()};
}

void print_lines(const std::vector<std::string>& lines, const char* prefix = "  ") {
  for (const std::string& line : lines) std::printf("%s%s\n", prefix, line.c_str());
}

// The number in a "...resident N KiB..." or "...resident memory N KiB" line.
double resident_in(const std::string& line) {
  for (const char* mark : {"resident memory ", "resident "}) {
    const std::string::size_type at = line.find(mark);
    if (at != std::string::npos) return std::strtod(line.c_str() + at + std::strlen(mark), nullptr);
  }
  return -1;
}

// Resident memory growth per 100 pages from the first reading (after
// `every` pages) to the runner's last, once every page has gone.
double growth_per_hundred_pages(const Run& run, int pages, int every) {
  double first = -1;
  double last = -1;
  for (const std::string& line : run.out)
    if (first < 0 && line.rfind("after page ", 0) == 0) first = resident_in(line);
  for (const std::string& line : run.err)
    if (line.rfind("sirko-page: resident memory ", 0) == 0) last = resident_in(line);
  if (first < 0 || last < 0 || pages <= every) return 0;
  return (last - first) * 100.0 / (pages - every);
}

// The runner's lines of its own (after the page's), indented.
void print_runner_lines(const Run& run) {
  for (const std::string& line : run.err)
    if (line.rfind("sirko-page: ", 0) == 0) std::printf("  %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The capture plug-in in a real browser engine for a long while: pages in a row "
               "in one page runner, and what one more element costs."};
  int pages = 1000;
  int every = 100;
  int elements = 50;
  app.add_option("--pages", pages, "Pages in a row (default 1000)")->check(CLI::Range(1, 1000000));
  app.add_option("--every", every, "Pages between two readings (default 100)")
      ->check(CLI::PositiveNumber);
  app.add_option("--elements", elements,
                 "Elements embedded at once to measure what one costs; 0 for none (default 50)")
      ->check(CLI::Range(0, 500));
  CLI11_PARSE(app, argc, argv);

  std::string pattern = (fs::temp_directory_path() / "sirko-page-soak-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("page_soak: mkdtemp");
    return 2;
  }
  const fs::path work = pattern;
  int status = 0;
  try {
    // Each stream reads the recording from its start: every page's one
    // capture hears the frame.
    const auto microphone = test_audio::Microphone::fast(soak::one_period_frame());

    const std::string query =
        "pages_in_a_row.html?n=1&of=" + std::to_string(pages) + "&every=" + std::to_string(every);
    const std::chrono::seconds limit(30 + 3 * pages);
    std::printf("page soak: %d pages in one runner\n", pages);
    const Run soak = run_page(work, query, limit);
    print_lines(soak.out);
    print_runner_lines(soak);
    std::printf("  %.1f s, %.0f ms a page\n", soak.seconds, 1000 * soak.seconds / pages);
    const std::string clean_end =
        "sirko-page: after the page, libsirko_audio.so: 0 scriptable objects, 0 browser objects, "
        "0 page objects held, 0 hosts, 0 plug-in cores, 1 module objects";
    const bool ended_clean =
        std::find(soak.err.begin(), soak.err.end(), clean_end) != soak.err.end();
    if (soak.status != 0 || !ended_clean) {
      std::printf("FAILED: status %d%s; the runner's standard error:\n", soak.status,
                  ended_clean ? "" : ", the module still holds something");
      print_lines(soak.err, "    ");
      status = 1;
    }

    std::printf("the same pages without the plug-in\n");
    const Run control = run_page(work, query + "&plugin=0", limit);
    print_lines(control.out);
    print_runner_lines(control);
    if (control.status != 0) {
      std::printf("FAILED: status %d\n", control.status);
      status = 1;
    }
    std::printf("resident memory from page %d to the end: %+.1f KiB per 100 pages with the "
                "plug-in, %+.1f KiB without\n",
                every, growth_per_hundred_pages(soak, pages, every),
                growth_per_hundred_pages(control, pages, every));

    if (elements > 0) {
      const Run cost =
          run_page(work, "element_cost.html?count=" + std::to_string(elements), std::chrono::seconds(
                                                                                  60 + elements));
      print_lines(cost.out);
      if (cost.status != 0 || cost.out.size() != 3) {
        std::printf("FAILED: status %d\n", cost.status);
        print_lines(cost.err, "    ");
        status = 1;
      } else {
        const double one = resident_in(cost.out[0]);
        std::printf("one more element: resident %.1f KiB embedded, %.1f KiB after one capture\n",
                    (resident_in(cost.out[1]) - one) / elements,
                    (resident_in(cost.out[2]) - one) / elements);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page_soak: %s\n", e.what());
    status = 2;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}
