#pragma once

class CRemoteDataObject;
class CServer;

// Whether remote entries dropped on a view of a tab connected to `server`
// (null: not connected) may be acted on: only a drag of this program's own
// from the same server. Otherwise the user is told why and the answer is
// false.
bool IsOwnRemoteDrop(const CRemoteDataObject& data, const CServer* server);
