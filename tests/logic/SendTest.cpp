// Sending a tree's controller values: parsed trees are evaluated once and sent into a real
// control port. Most cases use its serial route over a pseudo-terminal, where every port call
// becomes one "CS controller value" line in call order, so the test reads back exactly the calls
// the walk made. The pass-through of the port's two integer arguments is checked on the IP route,
// against a scripted unit on loopback and the port's server tables.
#include "net/NetTestSupport.h"
#include "support/LogicTree.h"
#include "support/SerialPair.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/platform/SerialPort.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCom = 9;
// 127.0.6.81 and .82 in a network of the test's own, else in the launcher's private /24.
const std::uint32_t kHostIp = nettest::TestNet(0x7F000600) + 81;
const std::uint32_t kUnitIp = nettest::TestNet(0x7F000600) + 82;

using testsupport::Parse;
using testsupport::Tree;

struct Call {
    int controller;
    int value;
    bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "(" << c.controller << ", " << c.value << ")";
}
using Calls = std::vector<Call>;

std::unique_ptr<structControlDescriptionData> Description(int transport, enumControllerMode mode) {
    auto d = std::make_unique<structControlDescriptionData>();
    std::memset(d.get(), 0, sizeof *d);
    d->transport = transport;
    d->groupCount = 1;
    d->comPort = kCom;
    d->controllerMode = mode;
    d->controller = -99; // shows whether the walk wrote it
    std::strcpy(d->serialSettings, "57600,8,N,1");
    return d;
}

// A control port whose COM 9 is one end of a serial pair.
class SendTest : public nettest::PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        if (!m_Pty.Ok()) GTEST_SKIP() << m_Pty.Reason();
        tesmar::platform::SetSerialDevicePath(kCom, m_Pty.LinePath());
    }
    void TearDown() override {
        port.reset();
        tesmar::platform::SetSerialDevicePath(kCom, "");
        PortTest::TearDown();
    }

    // Parses, evaluates once and sends `text` with controller mode `mode`; the calls the port
    // received, in order.
    Calls Send(const char* text, enumControllerMode mode = CONTROLLER_MODE_PLAIN, int groupOffset = 0,
               int controllerOffset = 0) {
        Tree tree = Parse(text);
        if (!tree) return {};
        if (groupOffset) tree->SetGroupOffset(groupOffset);
        if (controllerOffset) tree->SetControllerOffset(controllerOffset);
        tree->Evaluate();
        auto d = Description(3, mode);
        tree->SendController(port.get(), d.get(), 0, 0);
        return Received();
    }
    // The "CS" lines written to the line since the last call.
    Calls Received() {
        Calls calls;
        std::istringstream lines(m_Pty.Receive());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string command;
            Call c{};
            if (words >> command >> c.controller >> c.value && command == "CS")
                calls.push_back(c);
            else
                ADD_FAILURE() << "unexpected line: " << line;
        }
        return calls;
    }

    testsupport::SerialPair m_Pty;
    std::unique_ptr<CCtrlPort> port = std::make_unique<CCtrlPort>();
};

} // namespace

// ---- the walk -------------------------------------------------------------------------------

TEST_F(SendTest, TreesSendTheirValuesDepthFirstInArgumentOrder) {
    struct Case {
        const char* text;
        Calls calls;
    };
    const Case cases[] = {
        {"Add(Send(5, 100), Send(6, 3.5))", {{5, 100}, {6, 4}}},
        // The value is rounded by adding 0.5 and truncating toward zero.
        {"Add(Send(1, -0.7), Send(2, -1.7))", {{1, 0}, {2, -1}}},
        {"Add(Send(1, 2.49), Send(2, Multiply(100000, 100000)))", {{1, 2}, {2, 2147483647}}},
        // A node sends before its arguments, the arguments in slot order, depth first.
        {"Add(Send(1, 1), Multiply(Send(2, 2), Send(3, 3)), Send(4, 4))", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"Send(1, Send(2, 5))", {{1, 5}, {2, 5}}},
        {"Send(7, Add(Send(8, 1), 2))", {{7, 3}, {8, 1}}},
        // Controller 0 is no controller for Send and SendNO; an unbound one sends nothing.
        {"Add(Send(0, 7), SendNO(0, 7), Send(-1, 7))", {}},
        {"SendNO(12, 8)", {{12, 8}}},
        // Only the branch the evaluation chose sends; the condition is not walked.
        {"IfElse(0, Send(1, 10), Send(2, 20))", {{2, 20}}},
        {"IfElse(3, Send(1, 10), Send(2, 20))", {{1, 10}}},
        {"IfElse(Send(9, 1), Send(1, 10), Send(2, 20))", {{1, 10}}},
        {"IfElse(Subtract(1, 1), Send(1, 10), IfElse(1, Send(3, 30), Send(4, 40)))", {{3, 30}}},
        {"Add(IfElse(0, Send(1, 1), 5), Send(2, 2))", {{2, 2}}},
        // SendStereo(switch, controller, controller 2, value): the second only with the switch on;
        // controller 0 is a real number here, a negative one none.
        {"SendStereo(0, 3, 4, 50)", {{3, 50}}},
        {"SendStereo(1, 3, 4, 50.5)", {{3, 51}, {4, 51}}},
        {"SendStereo(1, 0, 4, 7)", {{0, 7}, {4, 7}}},
        {"SendStereo(1, -1, 4, 7)", {{4, 7}}},
        {"SendStereo(Send(9, 1), 3, Send(2, 4), 8)", {{3, 8}, {4, 8}, {9, 1}, {2, 4}}},
        // Nodes that are no sends pass the walk on.
        {"Multiply(2, Add(1, Send(10, 11)))", {{10, 11}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.text), c.calls) << c.text;
}

TEST_F(SendTest, OffsetsApplyToSendAndSendStereoButNotToSendNO) {
    const char* text = "Add(Send(5, 1), SendNO(5, 2), SendStereo(1, 3, 4, 9))";
    EXPECT_EQ(Send(text, CONTROLLER_MODE_PLAIN, 100, 1000), (Calls{{1105, 1}, {5, 2}, {1103, 9}, {1104, 9}}));
    // The offsets make a Send's number non-zero, so it sends; an unbound stereo send stays silent.
    EXPECT_EQ(Send("Add(Send(0, 1), SendStereo(1, -1, -1, 2))", CONTROLLER_MODE_PLAIN, 100),
              (Calls{{100, 1}}));
}

TEST_F(SendTest, SequenceContainersSendTheirItemsInOrder) {
    Tree tree(CLogic::ParseResponse("Send(1, 10) Send(2, 20) Add(Send(3, 30), 1)"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetCount(), 3);
    tree->Evaluate();
    auto d = Description(3, CONTROLLER_MODE_LOCAL);
    tree->SendController(port.get(), d.get(), 0, 0);
    EXPECT_EQ(Received(), (Calls{{1, 10}, {2, 20}, {3, 30}}));
}

// A child list is walked before a node's own send; an IfElse walks neither its child list nor
// its condition, and an empty chosen slot sends nothing.
TEST_F(SendTest, ChildListsComeFirstExceptUnderIfElse) {
    Tree send = Parse("Send(1, 10)");
    send->AddTail(CLogic::ParseLogic("Send(2, 20)"));
    send->Evaluate(); // the child list is evaluated with it
    auto d = Description(3, CONTROLLER_MODE_PLAIN);
    send->SendController(port.get(), d.get(), 0, 0);
    EXPECT_EQ(Received(), (Calls{{2, 20}, {1, 10}}));

    Tree choice = Parse("IfElse(1, Send(3, 30), Send(4, 40))");
    choice->AddTail(CLogic::ParseLogic("Send(5, 50)"));
    choice->Evaluate();
    choice->SendController(port.get(), d.get(), 0, 0);
    EXPECT_EQ(Received(), (Calls{{3, 30}}));

    delete choice->m_Arg[1];
    choice->m_Arg[1] = nullptr;
    choice->SendController(port.get(), d.get(), 0, 0);
    EXPECT_EQ(Received(), Calls{}) << "the chosen slot is empty";
}

TEST_F(SendTest, OnlyControllerModesZeroAndThreeSend) {
    const char* text = "Add(Send(5, 100), SendStereo(1, 6, 7, 3))";
    EXPECT_EQ(Send(text, CONTROLLER_MODE_PLAIN).size(), 3u);
    EXPECT_EQ(Send(text, CONTROLLER_MODE_LOCAL).size(), 3u);
    for (enumControllerMode mode : {CONTROLLER_MODE_CONTEXT16, CONTROLLER_MODE_BYTES}) {
        Tree tree = Parse(text);
        tree->Evaluate();
        auto d = Description(3, mode);
        tree->SendController(port.get(), d.get(), 0, 0);
        EXPECT_EQ(Received(), Calls{}) << "mode " << mode;
        EXPECT_EQ(d->controller, -99) << "the description is left alone";
    }
    EXPECT_EQ(port->GetTxCount(), 6);
}

// The description is shared by the walk: afterwards it holds the last number tried. Without a
// port nothing is sent, but the stereo sends still write their numbers.
TEST_F(SendTest, TheDescriptionKeepsTheLastControllerTried) {
    Tree tree = Parse("Add(SendStereo(1, 6, 7, 3), Send(5, 100))");
    tree->Evaluate();
    auto d = Description(3, CONTROLLER_MODE_PLAIN);
    tree->SendController(port.get(), d.get(), 0, 0);
    EXPECT_EQ(Received(), (Calls{{6, 3}, {7, 3}, {5, 100}}));
    EXPECT_EQ(d->controller, 5);

    Tree stereo = Parse("Add(Send(5, 100), SendStereo(1, 6, 7, 3))");
    stereo->Evaluate();
    d->controller = -99;
    stereo->SendController(nullptr, d.get(), 0, 0);
    EXPECT_EQ(d->controller, 7);
    d->controller = -99;
    Tree send = Parse("Send(5, 100)");
    send->Evaluate();
    send->SendController(nullptr, d.get(), 0, 0);
    EXPECT_EQ(d->controller, -99) << "a Send writes the number only when it sends";
    stereo->SendController(port.get(), nullptr, 0, 0); // no description: nothing to address
    EXPECT_EQ(Received(), Calls{});
    EXPECT_EQ(port->GetTxCount(), 3);
}

// ---- the port's arguments -------------------------------------------------------------------

// The two integers reach the port unchanged: as `batch`, 1 queues the sets until the host
// flushes, so both arrive in one packet, in the walk's order; as `local`, 1 keeps them off the
// network, in the facade's server table.
TEST_F(SendTest, PortArgumentsPassThroughUnchanged) {
    TESMAR_SKIP_WITHOUT_LOOPBACK_ADDRESSES();
    TESMAR_NEEDS_FIXED_PORTS(kUnitIp);
    testsupport::UsePrivateRegistry(m_Dir + "/host");
    CIPCommPort::SetInterfaceIP(kHostIp);
    tesmar::platform::CUdpSocket unit;
    ASSERT_TRUE(unit.Create(49184, kUnitIp));
    port->SetConnectionMode(-1, CONNECTION_MODE_CHECKED);
    CIPCommPort* ip = port->GetIpCommPort(-1);
    ASSERT_NE(ip, nullptr);
    ip->SetUseIP_Cache(1); // the unit's address below counts as resolved

    Tree tree = Parse("Add(Send(6, 60), Send(5, 50))");
    tree->Evaluate();
    auto d = Description(1, CONTROLLER_MODE_PLAIN);
    d->ip = kUnitIp;
    tree->SendController(port.get(), d.get(), 0, 1);
    EXPECT_FALSE(unit.WaitReadable(50)) << "batched: nothing goes before the flush";
    port->BookRequests(-1, 1);
    ASSERT_TRUE(unit.WaitReadable(1000));
    std::uint8_t bytes[1024];
    std::uint32_t from = 0;
    unsigned fromPort = 0;
    const int n = unit.ReceiveFrom(bytes, sizeof bytes, from, fromPort);
    ASSERT_EQ(n, 48) << "one packet with both sets";
    EXPECT_EQ(from, kHostIp);
    IP_CTRL_OPERATION_V2 first{}, second{};
    ASSERT_TRUE(tesmar::net::DecodeCtrlOperation(bytes, 48, 0, first));
    ASSERT_TRUE(tesmar::net::DecodeCtrlOperation(bytes, 48, 1, second));
    EXPECT_EQ(first.context, 6u);
    EXPECT_EQ(first.value, 60u);
    EXPECT_EQ(second.context, 5u);
    EXPECT_EQ(second.value, 50u);
    std::int32_t* table = port->m_ValueServer->GetControlValueArray();
    EXPECT_EQ(table[5], -1);

    tree->SendController(port.get(), d.get(), 1, 0);
    EXPECT_FALSE(unit.WaitReadable(50));
    EXPECT_EQ(table[5], 50);
    EXPECT_EQ(table[6], 60);
    EXPECT_EQ(port->GetTxCount(), 4);
}
