// A save that looks for the basis anywhere in the text.
bool names_basis(const std::string &text)
{
    return text.find("BASIS=") != std::string::npos;
}
