#pragma once

// Credentials typed inside a network camera's address ("rtsp://user:pw@host/")
// are taken out of it, so that the address is stored and shown without them
// and the password goes only to its protected field. Any thread.

#include <QString>

struct AddressCredentials {
    QString address;   // the address without user information
    QString userName;  // percent-decoded; empty when the address had none
    QString password;
    bool found = false;  // the address held user information
};

AddressCredentials SplitAddressCredentials(const QString& address);
