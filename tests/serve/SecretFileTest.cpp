// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"

#include "serve/config/SecretFile.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace serve {
namespace {

// Checks how a password file is read: which file modes are accepted, where a bare credential name
// is looked up, and which leftovers in the content are dropped or refused. Each test writes a file
// into a ScratchDir, calls readSecret and looks at the variant it returns, either the password or
// a SecretProblem with a kind and a message. CredentialsDirectory pins the environment variable
// that the lookup depends on, so the environment the tests were started in does not matter.
// Messages are compared in full, so rewording one means changing it here too.
const std::string kSecret = "s3cret-Pass";

// $CREDENTIALS_DIRECTORY for one test, as systemd sets it for the service.
class CredentialsDirectory {
public:
    explicit CredentialsDirectory(const char* dir) {
        if (const char* old = std::getenv("CREDENTIALS_DIRECTORY")) {
            // Copied into a std::string, because setenv or unsetenv below may invalidate the
            // pointer that getenv returned.
            old_ = old;
        }
        if (dir != nullptr) {
            setenv("CREDENTIALS_DIRECTORY", dir, 1);
        } else {
            unsetenv("CREDENTIALS_DIRECTORY");
        }
    }
    ~CredentialsDirectory() {
        // A variable that was unset is unset again, not set to an empty string, which getenv would
        // report as present.
        if (old_) {
            setenv("CREDENTIALS_DIRECTORY", old_->c_str(), 1);
        } else {
            unsetenv("CREDENTIALS_DIRECTORY");
        }
    }

private:
    std::optional<std::string> old_;
};

// Gives an empty string when the result holds a password, so a comparison with an expected message
// fails normally instead of throwing.
std::string problemOf(const SecretResult& result) {
    const auto* problem = std::get_if<SecretProblem>(&result);
    return problem == nullptr ? std::string() : problem->message;
}

TEST(SecretFile, TakenOnlyWhileNoOtherUserMayReadIt) {
    ScratchDir dir;
    const std::string file = dir.path("mqtt.secret");
    test::writeFile(file, kSecret + "\r\nsecond line\n");
    // The refused modes have a read bit for the group or for others: 0640 has 040 and 0604 has
    // 004, while 0700 gives rights to the owner alone and is taken.
    const struct {
        mode_t mode;
        const char* refused; // the mode as the message names it; nullptr: taken
    } cases[] = {
        {0600, nullptr}, {0400, nullptr}, {0700, nullptr}, {0640, "0640"},
        {0604, "0604"},  {0644, "0644"},  {0440, "0440"},
    };
    const CredentialsDirectory none(nullptr);
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const SecretResult result = readSecret(file);
        if (c.refused == nullptr) {
            EXPECT_EQ(std::get_if<std::string>(&result) ? std::get<std::string>(result) : "",
                      kSecret)
                << std::oct << c.mode << ": the first line without its CR";
            continue;
        }
        const auto* problem = std::get_if<SecretProblem>(&result);
        // Fatal, since the lines below dereference the pointer.
        ASSERT_NE(problem, nullptr) << std::oct << c.mode;
        EXPECT_EQ(problem->kind, SecretProblem::Kind::Exposed);
        EXPECT_EQ(problem->message, "password file " + file + " has mode " + c.refused +
                                        ": other users may read it; chmod 600 it (or 400), or "
                                        "hand it in with LoadCredential=");
        EXPECT_EQ(problem->message.find(kSecret), std::string::npos);
    }
}

TEST(SecretFile, ACredentialIsReadFromTheServicesCredentialsDirectory) {
    ScratchDir dir;
    std::string folder = dir.path("");
    // The trailing separator goes, so that folder + "/absent" below holds a single slash, as the
    // message does.
    folder.pop_back();
    test::writeFile(dir.path("mqtt.secret"), kSecret + "\n");
    ASSERT_EQ(chmod(dir.path("mqtt.secret").c_str(), 0400), 0);
    {
        const CredentialsDirectory credentials(folder.c_str());
        EXPECT_EQ(std::get<std::string>(readSecret("mqtt.secret")), kSecret);
        EXPECT_EQ(problemOf(readSecret("absent")),
                  "password file " + folder + "/absent cannot be read: No such file or directory");
    }
    const CredentialsDirectory none(nullptr);
    // The file still exists, but with the variable unset a bare name has no directory to be looked
    // up in, hence NoCredentials and not a read error.
    const SecretResult outside = readSecret("mqtt.secret");
    ASSERT_TRUE(std::holds_alternative<SecretProblem>(outside));
    EXPECT_EQ(std::get<SecretProblem>(outside).kind, SecretProblem::Kind::NoCredentials);
    EXPECT_EQ(problemOf(outside), "password_file mqtt.secret: a credential's name, but "
                                  "$CREDENTIALS_DIRECTORY is not set (LoadCredential="
                                  "mqtt.secret:FILE in the unit, or an absolute path)");
    // An absolute path is taken as it stands, even when a credentials directory is given.
    EXPECT_EQ(secretLocation("/etc/tmctl/p", "/run/credentials/x"), "/etc/tmctl/p");
    EXPECT_EQ(problemOf(readSecret(folder)),
              "password file " + folder + " cannot be read: not a file");
}

// What an editor leaves in a password file, and what the user then expects: the
// marks of a saved line (a BOM, LF or CRLF) go; anything that would change the
// password sent without a word (a space or tab at an end, a NUL, a lone CR, an
// empty line) is refused naming the file, and never quoting the password.
TEST(SecretFile, EditorsLeftoversAreDroppedOrRefusedNeverSentAsPartOfThePassword) {
    ScratchDir dir;
    const std::string file = dir.path("mqtt.secret");
    const CredentialsDirectory none(nullptr);
    // The content is a std::string because some cases hold a NUL byte. Two cases pin the order of
    // the steps: a BOM followed by a space is refused for the space, so the BOM goes first, and in
    // "\r\r\n" one CR belongs to the line end while the other stays inside the line.
    const struct {
        std::string content;
        const char* refusal; // after "password file FILE "; nullptr: kSecret taken
    } cases[] = {
        {kSecret, nullptr},
        {kSecret + "\n", nullptr},
        {kSecret + "\r\n", nullptr},
        {"\xEF\xBB\xBF" + kSecret + "\r\n", nullptr},
        {kSecret + "\nsecond line\n", nullptr},
        {kSecret + " \n", "begins or ends its first line with a space or tab"},
        {kSecret + "\t", "begins or ends its first line with a space or tab"},
        {" " + kSecret + "\n", "begins or ends its first line with a space or tab"},
        {"\xEF\xBB\xBF " + kSecret, "begins or ends its first line with a space or tab"},
        {kSecret + std::string(1, '\0') + "\n",
         "holds a NUL byte, which the broker would cut the password at"},
        {"s3cret" + std::string(1, '\0') + "-Pass",
         "holds a NUL byte, which the broker would cut the password at"},
        {kSecret + "\r\r\n", "holds a carriage return inside its first line"},
        {"\n" + kSecret, "has an empty first line"},
        {"", "has an empty first line"},
        {"\xEF\xBB\xBF", "has an empty first line"},
    };
    for (const auto& c : cases) {
        test::writeFile(file, c.content);
        // Mode 0600 satisfies the mode check, so a refusal here comes from the content.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        const SecretResult result = readSecret(file);
        if (c.refusal == nullptr) {
            EXPECT_EQ(std::get_if<std::string>(&result) ? std::get<std::string>(result) : "?",
                      kSecret)
                << problemOf(result);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<SecretProblem>(result)) << c.refusal;
        EXPECT_EQ(std::get<SecretProblem>(result).kind, SecretProblem::Kind::Malformed);
        EXPECT_EQ(problemOf(result), "password file " + file + " " + c.refusal +
                                         "; write the password alone on the first line");
    }
}

} // namespace
} // namespace serve
