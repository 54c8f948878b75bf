#pragma once
// The plate-camera simulator as a library: one object stands in for the
// site's plate-recognition cameras, one loopback address per camera, all on
// one port. The kiosk's simulated camera library connects to each address;
// recognitions are ordered by command lines (standard input or the control
// port), and what the kiosk sends back (barrier, captures, voice clips,
// serial frames) is written to a JSON-lines journal in words.
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiosk/devices/ICESDKWire.h"

namespace platesim {

class Simulator {
 public:
  // ips: loopback addresses, one camera each. port 0: a port free on every
  // one of them.
  Simulator(const std::vector<std::string>& ips, std::uint16_t port, const std::string& journal);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Listens on every camera address and, unless controlPort is -1, on the
  // control port of 127.0.0.1 (0: any free one). False with the reason on
  // standard error.
  bool Open(int controlPort);
  std::uint16_t Port() const { return port_; }
  std::uint16_t ControlPort() const { return controlPort_; }

  // Serves until SIGTERM, SIGINT or "quit"; the answers to standard-input
  // commands go to standard output. The exit status of the program.
  int Run();

  // One command line; its answer ("ok ..." or "error ...").
  std::string Command(const std::string& line);

 private:
  struct Camera;
  struct Client;
  struct Control;

  void Journal(const std::string& ip, const char* event, nlohmann::ordered_json fields);
  Camera* Find(const std::string& ip);
  void CloseListeners();
  void AcceptClient(Camera* cam);
  void DropClient(int fd);
  void ReadClient(int fd);
  bool Reply(Client& c, std::uint32_t id, std::vector<std::string> fields);
  bool Answer(Client& c, const velmar::icewire::Message& m);
  std::string Recognise(Camera& cam, const std::string& plate, const std::string& color);
  void AcceptControl();
  void ReadControl(int fd);

  std::uint16_t port_;
  std::uint16_t controlPort_ = 0;
  std::vector<std::unique_ptr<Camera>> cameras_;
  std::map<int, std::unique_ptr<Client>> clients_;
  std::map<int, std::unique_ptr<Control>> controls_;
  int controlFd_ = -1;
  std::ofstream journal_;
  bool quit_ = false;
};

// The clip texts of a clip list, "|"-separated; "?" for a number the table
// lacks.
std::string ClipTexts(const std::string& clips);

}  // namespace platesim
