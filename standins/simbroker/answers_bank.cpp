// Answers about money and passwords: the password changes and the
// transfers between the account and its banks, which settle after a few
// polls.
#include <cstdlib>

#include "standins/simbroker/answers.h"

namespace sim::broker {

bool AnswerBank(const Request &r, Reply &reply) {
  State &st = r.st;
  switch (r.code) {
    case 6023:
    case 6024: {
      // A reference, so that one set of checks serves both codes and the assignment below changes
      // the stored account record itself.
      std::string &password = r.code == 6023 ? r.account.password : r.account.fundsPassword;
      if (Field(r.fields, 7) != password) {
        reply = Refuse(r.seq, r.code, kErrPassword, "原密码不正确");
      } else if (Field(r.fields, 8).empty() || Field(r.fields, 8).size() > 8) {
        reply = Refuse(r.seq, r.code, kErrPasswordLength, "新密码长度不正确");
      } else {
        password = Field(r.fields, 8);
        reply.first = Head(r.seq, r.code).Set(3, "Y").Join();
      }
      return true;
    }
    case 6041: {
      // Fields from 7: funds password, bank password, amount, operation,
      // bank code, bank account.
      const std::string operation = Field(r.fields, 10);
      // Text that is not a number becomes 0, which the amount check below refuses for operations
      // 01 and 02. A query (05) passes with any amount, since settling overwrites it.
      const double amount = atof(Field(r.fields, 9).c_str());
      Bank *bank = st.FindBank(r.accountId, Field(r.fields, 11));
      // The bank account may be left empty; if given, it has to match. This check comes first
      // because the later ones read the bank's password through the pointer.
      if (!bank || (!Field(r.fields, 12).empty() && Field(r.fields, 12) != bank->bankAccount)) {
        reply = Refuse(r.seq, r.code, kErrBank, "银行帐户不存在");
      } else if (Field(r.fields, 7) != r.account.fundsPassword) {
        reply = Refuse(r.seq, r.code, kErrFundsPassword, "资金密码不正确");
      } else if (Field(r.fields, 8) != bank->password) {
        reply = Refuse(r.seq, r.code, kErrBankPassword, "银行密码不正确");
      } else if (operation != "01" && operation != "02" && operation != "05") {
        reply = Refuse(r.seq, r.code, kErrFunction, "业务类别不正确");
      } else if (operation != "05" && !(amount > 0)) {
        reply = Refuse(r.seq, r.code, kErrAmount, "转账金额不正确");
      } else {
        Transfer t;
        t.serial = Int(st.nextSerial++);
        t.account = r.accountId;
        t.bankCode = bank->code;
        t.bankName = bank->name;
        t.bankAccount = bank->bankAccount;
        t.date = st.tradeDate;
        t.time = NowTime();
        t.operation = operation;
        t.amount = amount;
        t.status = "处理中";
        t.pollsLeft = st.transferPolls;
        // Settled before the push_back because the list stores a copy: the stored transfer and the
        // reply then both show the final status. With polls left, it stays pending until 6043
        // counts it down.
        if (t.pollsLeft <= 0) st.Settle(t, r.account);  // at once
        st.transfers.push_back(t);
        reply.first = Head(r.seq, r.code).Set(3, "Y").Set(5, t.serial).Set(12, t.status).Set(13, t.result).Join();
      }
      return true;
    }
    case 6042: {
      std::vector<Fields> records;
      for (const auto &bank : st.banks) {
        if (bank.account != r.accountId) continue;
        Fields row;
        row.Set(4, bank.code).Set(5, bank.name).Set(6, bank.bankAccount);
        records.push_back(row);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    case 6043: {
      std::vector<Fields> records;
      // This query is what moves pending transfers along, hence the non-const reference.
      for (auto &t : st.transfers) {
        if (t.account != r.accountId) continue;
        // A serial number selects one transfer and makes the dates irrelevant; without it the date
        // range decides. Transfers filtered out here are not counted down.
        if (!r.Own(0).empty() ? t.serial != r.Own(0) : !Between(t.date, r.Own(1), r.Own(2))) continue;
        // With transferPolls at 3, two queries list the transfer as pending and the third settles
        // it, so that same answer already carries the result. The status test keeps a settled
        // transfer from being settled again, which would move the money twice.
        if (t.status == "处理中" && --t.pollsLeft <= 0) st.Settle(t, r.account);
        const char *names[] = {"", "银行转期货", "期货转银行", "", "", "查询余额"};
        const int op = atoi(t.operation.c_str());
        Fields row;
        row.Set(3, t.serial).Set(5, t.bankName).Set(6, t.bankAccount).Set(8, t.date).Set(9, t.time);
        // The operation's number indexes the table, "01" giving 1 and "05" giving 5; the range
        // check keeps other numbers from reading outside it.
        row.Set(10, op >= 0 && op <= 5 ? names[op] : "").Set(11, Money(t.amount)).Set(12, t.status).Set(13, t.result);
        records.push_back(row);
      }
      reply = List(r.seq, r.code, records);
      return true;
    }
    default: return false;
  }
}

}  // namespace sim::broker
