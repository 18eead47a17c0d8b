/*
 * Builds throwaway audio inputs for tests, each in its own temporary directory holding an ALSA
 * configuration and, for the file-backed kinds, a raw samples file that the configuration's file
 * plugin reads as captured audio. The factories write the samples first and then the
 * configuration, and write_config also points ALSA_CONFIG_PATH at it. The paced and unsuitable
 * kinds then start a private jackd with the dummy driver, wait until a client can connect to it by
 * name, and export JACK_DEFAULT_SERVER. The unique server name and the child's process id link
 * starting, polling, stopping and cleaning up /dev/shm. Destruction stops the server, clears both
 * variables and deletes the directory.
 */
#include "test_microphone.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace test_audio {

namespace {

// Upper bound on waiting for a new jackd to accept a client; when it runs out, the server's log
// goes into the thrown error.
constexpr auto kServerReadyTimeout = std::chrono::seconds(15);
// How long stop_server waits after SIGTERM before it sends SIGKILL.
constexpr auto kServerStopTimeout = std::chrono::seconds(5);
constexpr const char* kJackShmDirectory = "/dev/shm";

// mkdtemp replaces the trailing XXXXXX in the buffer itself, so the string's data is passed
// writable; a failure throws rather than handing back an unusable path.
std::string make_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sirko-mic-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  return pattern;
}

// The stream state is checked after the write, so a failed open or a short write throws instead of
// leaving a partial file unnoticed.
void write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Makes the default PCM a file plugin: capture reads the samples file as bare bytes ("raw", no
// header), playback is thrown into /dev/null, and `slave` is the PCM that actually runs the
// stream.
std::string file_pcm(const std::string& directory, const std::string& slave) {
  return "pcm.!default {\n"
         "  type file\n"
         "  slave.pcm " + slave + "\n"
         "  file \"/dev/null\"\n"
         "  infile \"" + samples_path_in(directory) + "\"\n"
         "  format \"raw\"\n"
         "}\n";
}

// A JACK PCM body used in two places: as the plug's slave in paced() and directly as the default
// in unsuitable(). Its one capture port and one playback port map to the server's first system
// ports.
const char* const kJackPcm =
    "{\n"
    "    type jack\n"
    "    playback_ports { 0 system:playback_1 }\n"
    "    capture_ports { 0 system:capture_1 }\n"
    "  }";

// Installed as JACK's error and info handler, so the readiness probes, which are expected to fail
// until the server is up, print nothing.
void ignore_jack(const char*) {}

}  // namespace

// The single place the samples file is named; the configuration text, play and play_silence all go
// through it, so they always agree.
std::string samples_path_in(const std::string& directory) { return directory + "/microphone.raw"; }

Microphone::Microphone() : directory_(make_directory()) {}

// The server is stopped before the directory is removed because its log file lives there;
// remove_all reports through an error code so the destructor cannot throw.
Microphone::~Microphone() {
  stop_server();
  unsetenv("ALSA_CONFIG_PATH");
  unsetenv("JACK_DEFAULT_SERVER");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// Every configuration has the same name inside the directory, which lets make_current rebuild the
// path without storing it.
void Microphone::write_config(const std::string& text) {
  const std::string path = directory_ + "/asound.conf";
  write_file(path, text.data(), text.size());
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

std::unique_ptr<Microphone> Microphone::paced(const std::vector<unsigned char>& samples) {
  std::unique_ptr<Microphone> microphone(new Microphone);
  write_file(samples_path_in(microphone->directory_), samples.data(), samples.size());
  // plug converts the 8-bit samples the file plugin passes on to JACK's floats.
  microphone->write_config(file_pcm(microphone->directory_,
                                    std::string("{\n    type plug\n    slave.pcm ") + kJackPcm + "\n  }"));
  // Started last, after the samples and the configuration that names them exist; the 8000 Hz rate
  // paces the reads.
  microphone->start_server(8000);
  return microphone;
}

std::unique_ptr<Microphone> Microphone::fast(const std::vector<unsigned char>& samples) {
  std::unique_ptr<Microphone> microphone(new Microphone);
  write_file(samples_path_in(microphone->directory_), samples.data(), samples.size());
  // With the null PCM as slave, nothing paces the reads, so capture runs as fast as the caller
  // pulls samples.
  microphone->write_config(file_pcm(microphone->directory_, "{ type null }"));
  return microphone;
}

std::unique_ptr<Microphone> Microphone::none() {
  std::unique_ptr<Microphone> microphone(new Microphone);
  // A config with no PCM at all makes PortAudio abort; a missing card does not.
  microphone->write_config("pcm.!default {\n  type hw\n  card 29\n  device 0\n}\n");
  return microphone;
}

std::unique_ptr<Microphone> Microphone::unsuitable() {
  std::unique_ptr<Microphone> microphone(new Microphone);
  // JACK is the default PCM directly, with no plug to convert, so a stream gets only what the
  // server offers; the server runs at 16000 Hz.
  microphone->write_config(std::string("pcm.!default ") + kJackPcm + "\n");
  microphone->start_server(16000);
  return microphone;
}

void Microphone::start_server(int rate) {
  static std::atomic<int> servers{0};
  // The process id keeps the name unique across processes, and the shared counter keeps it unique
  // within one. The name serves the readiness probe, JACK_DEFAULT_SERVER and the /dev/shm cleanup.
  server_name_ = "sirko-test-" + std::to_string(getpid()) + "-" + std::to_string(servers++);
  const std::string log_path = directory_ + "/jackd.log";
  const std::string rate_text = std::to_string(rate);
  std::vector<std::string> words = {"jackd",  "-n",         server_name_, "--no-realtime", "-d",
                                    "dummy",  "--rate",     rate_text,    "--period",      "256",
                                    "--capture", "1",       "--playback", "1"};
  std::vector<char*> argv;
  // execvp needs a null-terminated array of char*; the pointers into `words` stay valid because
  // `words` is not touched again.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Opened in the parent so that a failure throws before any fork, leaving the child only a dup2
  // to do.
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log < 0) throw std::runtime_error("cannot write " + log_path);

  const pid_t parent = getpid();
  server_pid_ = fork();
  if (server_pid_ == 0) {
    // The server must not outlive a test that is killed for taking too long.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal will never arrive, so the
    // child exits instead of starting an orphaned server.
    if (getppid() != parent) _exit(127);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only if exec failed; _exit ends the child without running the parent's exit handlers
    // or flushing buffers it copied.
    _exit(127);
  }
  // The parent closes its copy of the log on both outcomes, before checking whether fork failed.
  close(log);
  if (server_pid_ < 0) throw std::runtime_error("cannot start jackd");
  setenv("JACK_DEFAULT_SERVER", server_name_.c_str(), 1);

  // Ready once a client can connect to it by name.
  jack_set_error_function(ignore_jack);
  jack_set_info_function(ignore_jack);
  const auto deadline = std::chrono::steady_clock::now() + kServerReadyTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A server that has already exited will never accept a client, so the wait ends early and its
    // log is reported.
    if (!server_running()) break;
    jack_status_t status;
    // JackNoStartServer keeps the probe from launching a server of its own; JackServerName makes
    // it connect to this server's name only.
    jack_client_t* client = jack_client_open(
        "sirko-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
        server_name_.c_str());
    if (client != nullptr) {
      jack_client_close(client);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached on timeout or early exit. The log is read before stop_server runs, and the server is
  // stopped before throwing so that it is not left running.
  std::ifstream log_file(log_path);
  const std::string log_text((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  stop_server();
  throw std::runtime_error("JACK server " + server_name_ + " did not come up:\n" + log_text);
}

void Microphone::make_current() {
  setenv("ALSA_CONFIG_PATH", (directory_ + "/asound.conf").c_str(), 1);
  // A microphone without a server clears the variable, so the name of an earlier microphone's
  // server cannot linger.
  if (server_name_.empty()) {
    unsetenv("JACK_DEFAULT_SERVER");
  } else {
    setenv("JACK_DEFAULT_SERVER", server_name_.c_str(), 1);
  }
}

void Microphone::play(const std::vector<unsigned char>& samples) {
  // Renamed into place, so that a stream opening meanwhile reads one
  // recording or the other, never a part.
  const std::string path = samples_path_in(directory_);
  // The temporary file is a sibling in the same directory, so the rename stays within one
  // filesystem.
  write_file(path + ".next", samples.data(), samples.size());
  std::filesystem::rename(path + ".next", path);
}

void Microphone::play_silence() {
  const std::string path = samples_path_in(directory_);
  // create_symlink fails if the name already exists, so a leftover .next is removed first. The
  // link to /dev/zero makes the samples file read zeros without end.
  std::filesystem::remove(path + ".next");
  std::filesystem::create_symlink("/dev/zero", path + ".next");
  std::filesystem::rename(path + ".next", path);
}

bool Microphone::server_running() {
  if (server_pid_ <= 0) return false;
  // With WNOHANG, 0 means the child is still running; any other result (reaped, or an error) marks
  // the server gone.
  if (waitpid(server_pid_, nullptr, WNOHANG) == 0) return true;
  server_pid_ = -1;  // reaped: the id may be reused, never signal it again
  return false;
}

void Microphone::stop_server() {
  if (!server_running()) return;
  // Polls every 20 ms after SIGTERM; past the deadline it sends SIGKILL and reaps with a blocking
  // wait.
  kill(server_pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kServerStopTimeout;
  while (server_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(server_pid_, SIGKILL);
      waitpid(server_pid_, nullptr, 0);
      server_pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Runs after every stop, whether the server ended on SIGTERM or had to be killed.
  remove_server_leftovers();
}

void Microphone::remove_server_leftovers() const {
  // A server that had to be killed leaves its semaphores and shared memory
  // in /dev/shm; their names carry the server's unique name, so they are
  // ours alone to remove. The store all servers share is left to JACK.
  std::error_code error;
  std::filesystem::directory_iterator entries(kJackShmDirectory, error);
  // Without a readable /dev/shm there is nothing to clean, and the stop goes on.
  if (error) return;
  // The underscores on both sides keep one name from matching another that it prefixes:
  // "_sirko-test-42-1_" does not occur inside "_sirko-test-42-12_".
  const std::string mark = "_" + server_name_ + "_";
  for (const std::filesystem::directory_entry& entry : entries) {
    if (entry.path().filename().string().find(mark) != std::string::npos) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
}

const std::vector<RefusedMicrophone>& refused_microphones() {
  // Built once, on first use; each entry pairs a factory with the refusal text a test expects from
  // it.
  static const std::vector<RefusedMicrophone> microphones = {
      {"none", Microphone::none, "Unable to find a microphone"},
      {"unsuitable", Microphone::unsuitable,
       "Unable to set the microphone to the desired sample rate and format"},
  };
  return microphones;
}

void expect_default_input_is_alsa_default() {
  const PaDeviceIndex index = Pa_GetDefaultInputDevice();
  // ASSERT_ returns from this helper only; the calling test goes on, but it is already marked
  // failed.
  ASSERT_NE(index, paNoDevice) << "no default input device";
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "default");
  EXPECT_EQ(Pa_GetHostApiInfo(info->hostApi)->type, paALSA)
      << "default input is " << info->name << " of " << Pa_GetHostApiInfo(info->hostApi)->name;
}

}  // namespace test_audio
