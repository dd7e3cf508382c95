// Root class of the back end's objects that are destroyed through a base
// pointer.
#pragma once

class CompilerObject {
  public:
    CompilerObject() = default;
    CompilerObject(const CompilerObject&) = delete;
    CompilerObject& operator=(const CompilerObject&) = delete;
    virtual ~CompilerObject() = default;
};
