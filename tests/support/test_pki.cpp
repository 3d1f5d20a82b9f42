/*
 * Builds a throwaway certificate authority and a server certificate signed by it, using the
 * openssl command line tool in a temporary folder. The first request for the folder does the work,
 * later ones get the same path, and process exit deletes it.
 */
#include "support/test_pki.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quip::test {
namespace {

const char* kHosts[] = {"www.reddit.com",    "reddit.com",        "old.reddit.com",  "redd.it",
                        "i.redd.it",         "preview.redd.it",   "api.fxtwitter.com", "x.com",
                        "twitter.com",       "pbs.twimg.com",     "video.twimg.com", "i.imgur.com",
                        "giphy.com",         "i.giphy.com",       "klipy.com",       "example.com",
                        "www.example.com",   "media.example.com", "api.quipstack.app", "github.com",
                        "zephora.example",   "other.example",     "localhost"};

void run(const std::string& cmd) {
  // The commands discard their own output, so the exception carries the command text to rerun by
  // hand.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

std::filesystem::path make_pki() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quip-pki-XXXXXX").string();
  std::string d = mkdtemp(tmpl.data());
  std::string san = "subjectAltName=IP:127.0.0.1";
  for (const char* h : kHosts) san += std::string(",DNS:") + h;
  // -nodes leaves the keys unencrypted, so no passphrase is asked for.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The authority comes first because the last step signs with its key. The CA and keyCertSign
  // extensions let verifiers accept it as an issuer.
  run("cd " + d + " && openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 "
      "-subj '/CN=Quipstack Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1");
  run("cd " + d + " && openssl req " + ec + " -keyout key.pem -out server.csr -subj '/CN=standin' >/dev/null 2>&1");
  // The names are supplied at signing through ext.cnf, since the request made above doesn't
  // contain them.
  run("cd " + d + " && printf '%s\\n' '" + san + "' 'basicConstraints=CA:FALSE' > ext.cnf && openssl x509 -req "
      "-in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf "
      ">/dev/null 2>&1");
  return std::filesystem::path(d);
}

}  // namespace

const std::filesystem::path& test_pki() {
  // Static initialisation runs once even with several threads calling; if make_pki() throws, the
  // next call tries again.
  static const std::filesystem::path dir = make_pki();
  // Constructed after dir and so destroyed before it, which keeps the path valid while the folder
  // is removed.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup;
  return dir;
}

}  // namespace quip::test
