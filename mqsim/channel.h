// A sender/receiver channel pair between two queue managers, as MQ runs
// it: a sender channel agent (MCA) gets each message from the transmission
// queue and a receiver MCA on the other queue manager puts it to the queue
// its transmission header names, with the descriptor, the context and the
// properties it was sent with. Both agents are MQ applications to the API
// exits of their queue managers: connections whose MQAXC.Environment is
// MQXE_MCA.
//
// Threading: one thread at a time calls transfer().
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "queue_manager.h"
#include "transmission_header.h"

namespace mqsim {

class Channel {
 public:
  Channel(std::string name, QueueManager& from, std::string transmission_queue, QueueManager& to);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Moves every message now on the transmission queue; returns how many.
  // A message the other side cannot put where its header says goes to
  // that queue manager's dead-letter queue behind an MQDLH, or is
  // discarded when its Report has MQRO_DISCARD_MSG; without a dead-letter
  // queue (or when that fails too) it stays on the transmission queue and
  // the channel stops until the next transfer. A message dealt with so
  // gets the exception report its Report asks for.
  std::size_t transfer();

 private:
  // The receiver's put of a message to its queue; the reason it failed.
  MQLONG deliver(const std::string& queue, MQMD& md, MQHMSG properties,
                 std::vector<unsigned char>& data);
  // The receiver's MQPUT1 of the exception report to the message's
  // reply-to queue, on whichever queue manager that is.
  void report_exception(const Transmitted& message, MQLONG reason, MQHMSG properties);

  QueueManager& to_;
  std::string name_;
  std::string transmission_queue_;
  std::unique_ptr<Connection> sender_;
  std::unique_ptr<Connection> receiver_;
  MQHOBJ transmission_hobj_ = MQHO_UNUSABLE_HOBJ;
};

// The identity of a channel agent serving a client application: what the
// queue manager's exits see when a client connects over a server-connection
// channel (MQXE_MCA_SVRCONN).
ApplicationIdentity served_client(const std::string& appl_name,
                                  const std::string& channel = "SYSTEM.DEF.SVRCONN");

}  // namespace mqsim
