#include "forms/resources.h"

#include "forms/exceptions.h"

#include <QFile>

QString ResourcePath(const std::string& name)
{
    return QStringLiteral(":/") + QString::fromStdString(name);
}

std::string LoadResource(const std::string& name)
{
    QFile file(ResourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + name + " not found");
    return file.readAll().toStdString();
}
