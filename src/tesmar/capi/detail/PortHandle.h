// What a tesmar_port handle holds: the control port facade with its one communication port,
// the tables of the controls this host serves, and the reports read but not yet handed out.
#pragma once

#include <tesmar/tesmar.h>

#include <tesmar/net/ControlRecords.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/net/Server.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace tesmar::capi {

class CPortHandle {
public:
    CPortHandle();
    ~CPortHandle();
    CPortHandle(const CPortHandle&) = delete;
    CPortHandle& operator=(const CPortHandle&) = delete;

    // A description of the target for one controller, in the handle's scratch record.
    structControlDescriptionData& Describe(const tesmar_target* target, int controller);
    bool IsSerial() const { return m_Description->transport == 3; }
    // The serial port of the described target, opened (again, when its settings changed).
    void OpenSerial();

    // Reads what is pending on the network, the tables and the serial ports into the queue.
    void FillReports();
    void FillStrings();
    // Waits (up to `ms`) for something to read; false when nothing came.
    void WaitReports(std::uint32_t ms);

    CCtrlPort m_Facade;
    CIPCommPort* m_Port = nullptr; // owned by the facade
    std::unique_ptr<CServer> m_Served;
    std::unique_ptr<CServer> m_ServedStrings;
    bool m_Serving = false;
    int m_NumberSpace = 0;
    std::string m_Name;
    bool m_HasNetwork = false;
    std::uint32_t m_Network = 0;
    std::uint32_t m_Mask = 0;
    int m_Connection = 1;

    std::deque<tesmar_report> m_Reports;
    std::deque<std::unique_ptr<tesmar_string_report>> m_Strings;
    std::deque<std::unique_ptr<tesmar_string_report>> m_PeerStrings;
    // The settings each serial port was opened with.
    std::map<int, std::string> m_SerialSettings;

private:
    std::unique_ptr<structControlDescriptionData> m_Description;
};

CPortHandle& Port(tesmar_port* port);

} // namespace tesmar::capi
