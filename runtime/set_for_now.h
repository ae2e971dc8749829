// Set_for_now: gives a field a value until the end of the scope.
#pragma once

// Gives a field a value until the end of the scope, also when it ends with an exception.
template <class T>
class Set_for_now {
public:
    Set_for_now(T& field, const T& value) : field_(field), saved_(field) { field_ = value; }
    ~Set_for_now() { field_ = saved_; }
    Set_for_now(const Set_for_now&) = delete;
    Set_for_now& operator=(const Set_for_now&) = delete;

private:
    T& field_;
    T saved_;
};
